// The platform's network layer: Unix-domain sockets and the dial slot.
//
// Sockets are of three kinds, named as the usage logger names them:
// "unixgram" (datagram), "unix" (stream) and "unixpacket" (sequenced
// packet). A socket name that begins with "@" lies in Linux's abstract
// namespace; any other name is a file-system path.
//
//   auto [conn, err] = brisko::platform::net::DialUnix("unix", "@my-daemon");
//   if (err) return err;
//   conn.SetWriteDeadline(std::chrono::seconds(1));
//   auto [written, write_err] = conn.Write(message);
//   // conn closes itself when it goes out of scope.
//
// The dial slot holds a check that a dial path could consult. Connecting a
// Unix-domain socket consults nothing: DialUnix never reads the slot.
#ifndef BRISKO_PLATFORM_NET_NET_H_
#define BRISKO_PLATFORM_NET_NET_H_

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/error.h"

namespace brisko::platform::net {

// The shape of the dial slot. An empty Error allows the connection; any
// other refuses it, its message being the reason.
using DialHook = Error (*)(std::string_view network, std::string_view address);

// SetDialHook(hook) fills the dial slot. A second call is a fatal error
// "SetDialHook called more than once". Called during module
// initialisation, before any task exists; read without locks afterwards.
void SetDialHook(DialHook hook);

// InstalledDialHook() is the hook in the dial slot, or nullptr while the
// slot is empty.
DialHook InstalledDialHook();

// A connected (or, for ListenUnixgram, bound) socket that closes itself.
// Move-only. Error texts name the operation, the kind and the socket name:
// "write unix @my-daemon: Broken pipe".
class Conn {
 public:
  Conn() = default;
  Conn(int fd, std::string_view kind, std::string_view name);
  Conn(Conn&& other) noexcept;
  Conn& operator=(Conn&& other) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // SetWriteDeadline(timeout) makes every later Write fail once `timeout`
  // has passed from now: a send that cannot complete in the time left
  // fails with "write <kind> <name>: i/o timeout" (the kernel's EAGAIN
  // under SO_SNDTIMEO), or returns the bytes it had sent by then. A
  // timeout of zero or less makes every later Write fail at once. Reports
  // a failure to set the socket option.
  Error SetWriteDeadline(std::chrono::nanoseconds timeout);

  // SetReadDeadline(timeout): the same for Read, with SO_RCVTIMEO.
  Error SetReadDeadline(std::chrono::nanoseconds timeout);

  // Write(data) sends `data` with one send call and returns the number of
  // bytes sent and an Error. A stream socket may send fewer bytes than
  // asked without an error, when the deadline passes midway. A peer that
  // has gone gives an EPIPE error ("Broken pipe"), never a SIGPIPE.
  std::pair<size_t, Error> Write(std::string_view data);

  // Read(max_bytes) receives at most `max_bytes` with one receive call: one
  // datagram or packet, or what a stream has ready. A stream whose peer has
  // closed gives "" and the error "EOF".
  std::pair<std::string, Error> Read(size_t max_bytes);

  // Close() closes the socket now and reports a failure to close. Closing
  // a Conn that is not open fails with "close: use of closed connection".
  Error Close();

 private:
  using Clock = std::chrono::steady_clock;
  Error ApplyDeadline(int option, std::optional<Clock::time_point> deadline,
                      std::string_view op);

  int fd_ = -1;
  std::string kind_;
  std::string name_;
  std::optional<Clock::time_point> write_deadline_;
  std::optional<Clock::time_point> read_deadline_;
};

// DialUnix(kind, name) makes a socket of `kind` ("unixgram", "unix" or
// "unixpacket") with close-on-exec and connects it to `name`, without
// binding a local address first. Failures give "dial <kind> <name>:
// <reason>"; an unknown kind gives the reason "unknown network <kind>".
// The connect itself has no deadline.
std::pair<Conn, Error> DialUnix(std::string_view kind, std::string_view name);

// A listening stream or sequenced-packet socket that closes itself. A
// listener bound to a file-system path removes that path when it closes.
class Listener {
 public:
  Listener() = default;
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Accept() waits for the next connection and returns it, close-on-exec.
  std::pair<Conn, Error> Accept();

  // Close() stops listening, removes a path name, and reports a failure to
  // close.
  Error Close();

 private:
  friend std::pair<Listener, Error> ListenUnix(std::string_view kind,
                                               std::string_view name);
  int fd_ = -1;
  std::string kind_;
  std::string name_;
};

// ListenUnix(kind, name) binds a socket of `kind` ("unix" or "unixpacket")
// to `name` and listens on it. Failures give "listen <kind> <name>:
// <reason>"; a path that is already there is not removed ("Address already
// in use").
std::pair<Listener, Error> ListenUnix(std::string_view kind,
                                      std::string_view name);

// ListenUnixgram(name) binds a datagram socket to `name`; Read on the
// returned Conn receives the datagrams sent to it. The path of a path name
// is left behind when the Conn closes.
std::pair<Conn, Error> ListenUnixgram(std::string_view name);

namespace internal {

// A socket address and the length to pass with it.
struct UnixAddress {
  sockaddr_un address = {};
  socklen_t length = 0;
};

// MakeUnixAddress(name): for "@rest", a zero byte then `rest`, the length
// counting the family field and exactly those bytes; for a path, the path
// and its terminating zero, the zero counted. Fails with "Invalid
// argument" for an empty name, a name that does not fit, or a path holding
// a zero byte.
std::pair<UnixAddress, Error> MakeUnixAddress(std::string_view name);

}  // namespace internal
}  // namespace brisko::platform::net

#endif  // BRISKO_PLATFORM_NET_NET_H_
