#include "platform/net/net.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/fatal/fatal.h"

namespace brisko::platform::net {
namespace {

// The dial slot. Constant-initialised, so it is empty before any
// initialiser runs; filled once during module initialisation.
constinit std::atomic<DialHook> dial_hook{nullptr};

// OpError(op, kind, name, reason): "<op> <kind> <name>: <reason>".
Error OpError(std::string_view op, std::string_view kind,
              std::string_view name, std::string_view reason) {
  std::string text;
  text.append(op).append(" ").append(kind).append(" ").append(name);
  text.append(": ").append(reason);
  return Error::New(std::move(text));
}

// SocketType(kind): the socket type of a kind name, or -1.
int SocketType(std::string_view kind) {
  if (kind == "unixgram") return SOCK_DGRAM;
  if (kind == "unix") return SOCK_STREAM;
  if (kind == "unixpacket") return SOCK_SEQPACKET;
  return -1;
}

bool IsAbstract(std::string_view name) {
  return !name.empty() && name[0] == '@';
}

// ToTimeval(d): `d` as a socket time-out. A zero timeval would mean "no
// time-out at all", so anything below a microsecond is rounded up to one.
timeval ToTimeval(std::chrono::nanoseconds d) {
  auto micros = std::chrono::ceil<std::chrono::microseconds>(d).count();
  if (micros < 1) micros = 1;
  timeval tv;
  tv.tv_sec = static_cast<time_t>(micros / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  return tv;
}

// CloseSocket(fd): close, reporting errno. Linux releases the descriptor
// even when close is interrupted, so it is never retried.
int CloseSocket(int fd) { return ::close(fd) == 0 ? 0 : errno; }

}  // namespace

void SetDialHook(DialHook hook) {
  DialHook empty = nullptr;
  if (!dial_hook.compare_exchange_strong(empty, hook,
                                         std::memory_order_acq_rel)) {
    Fatal("SetDialHook called more than once");
  }
}

DialHook InstalledDialHook() {
  return dial_hook.load(std::memory_order_acquire);
}

namespace internal {

std::pair<UnixAddress, Error> MakeUnixAddress(std::string_view name) {
  UnixAddress result;
  result.address.sun_family = AF_UNIX;
  constexpr size_t kPathOffset = offsetof(sockaddr_un, sun_path);
  constexpr size_t kPathCapacity = sizeof(result.address.sun_path);
  const Error invalid = Error::New(SystemErrorText(EINVAL));
  if (name.empty()) return {UnixAddress(), invalid};
  if (IsAbstract(name)) {
    // A zero byte in place of the "@", then the rest of the name; no
    // terminating zero, so the length ends right after the last byte.
    if (name.size() > kPathCapacity) return {UnixAddress(), invalid};
    result.address.sun_path[0] = '\0';
    std::memcpy(result.address.sun_path + 1, name.data() + 1,
                name.size() - 1);
    result.length = static_cast<socklen_t>(kPathOffset + name.size());
  } else {
    // The path and its terminating zero, which is counted.
    if (name.size() + 1 > kPathCapacity ||
        name.find('\0') != std::string_view::npos) {
      return {UnixAddress(), invalid};
    }
    std::memcpy(result.address.sun_path, name.data(), name.size());
    result.address.sun_path[name.size()] = '\0';
    result.length = static_cast<socklen_t>(kPathOffset + name.size() + 1);
  }
  return {result, Error()};
}

}  // namespace internal

Conn::Conn(int fd, std::string_view kind, std::string_view name)
    : fd_(fd), kind_(kind), name_(name) {}

Conn::Conn(Conn&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      kind_(std::move(other.kind_)),
      name_(std::move(other.name_)),
      write_deadline_(other.write_deadline_),
      read_deadline_(other.read_deadline_) {}

Conn& Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    kind_ = std::move(other.kind_);
    name_ = std::move(other.name_);
    write_deadline_ = other.write_deadline_;
    read_deadline_ = other.read_deadline_;
  }
  return *this;
}

Conn::~Conn() {
  if (fd_ >= 0) ::close(fd_);
}

// ApplyDeadline sets the socket time-out `option` to the time left until
// `deadline`. Returns the "i/o timeout" error when none is left.
Error Conn::ApplyDeadline(int option, std::optional<Clock::time_point> deadline,
                          std::string_view op) {
  if (!deadline) return Error();
  auto left = *deadline - Clock::now();
  if (left <= Clock::duration::zero()) {
    return OpError(op, kind_, name_, "i/o timeout");
  }
  timeval tv = ToTimeval(left);
  if (::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    return OpError(op, kind_, name_, SystemErrorText(errno));
  }
  return Error();
}

Error Conn::SetWriteDeadline(std::chrono::nanoseconds timeout) {
  if (fd_ < 0) return Error::New("set deadline: use of closed connection");
  write_deadline_ = Clock::now() + timeout;
  if (timeout <= std::chrono::nanoseconds::zero()) return Error();
  timeval tv = ToTimeval(timeout);
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return OpError("set deadline", kind_, name_, SystemErrorText(errno));
  }
  return Error();
}

Error Conn::SetReadDeadline(std::chrono::nanoseconds timeout) {
  if (fd_ < 0) return Error::New("set deadline: use of closed connection");
  read_deadline_ = Clock::now() + timeout;
  if (timeout <= std::chrono::nanoseconds::zero()) return Error();
  timeval tv = ToTimeval(timeout);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return OpError("set deadline", kind_, name_, SystemErrorText(errno));
  }
  return Error();
}

std::pair<size_t, Error> Conn::Write(std::string_view data) {
  if (fd_ < 0) return {0, Error::New("write: use of closed connection")};
  for (;;) {
    if (Error err = ApplyDeadline(SO_SNDTIMEO, write_deadline_, "write")) {
      return {0, std::move(err)};
    }
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE rather than a signal
    // that would end the process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) return {static_cast<size_t>(n), Error()};
    int saved = errno;
    if (saved == EINTR) continue;  // nothing was sent; try again
    if ((saved == EAGAIN || saved == EWOULDBLOCK) && write_deadline_) {
      return {0, OpError("write", kind_, name_, "i/o timeout")};
    }
    return {0, OpError("write", kind_, name_, SystemErrorText(saved))};
  }
}

std::pair<std::string, Error> Conn::Read(size_t max_bytes) {
  if (fd_ < 0) return {"", Error::New("read: use of closed connection")};
  if (max_bytes == 0) return {"", Error()};
  std::string buffer(max_bytes, '\0');
  for (;;) {
    if (Error err = ApplyDeadline(SO_RCVTIMEO, read_deadline_, "read")) {
      return {"", std::move(err)};
    }
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      buffer.resize(static_cast<size_t>(n));
      return {std::move(buffer), Error()};
    }
    if (n == 0) {
      // An empty datagram is a message; on a connection it is the end.
      if (kind_ == "unixgram") return {"", Error()};
      return {"", Error::New("EOF")};
    }
    int saved = errno;
    if (saved == EINTR) continue;
    if ((saved == EAGAIN || saved == EWOULDBLOCK) && read_deadline_) {
      return {"", OpError("read", kind_, name_, "i/o timeout")};
    }
    return {"", OpError("read", kind_, name_, SystemErrorText(saved))};
  }
}

Error Conn::Close() {
  if (fd_ < 0) return Error::New("close: use of closed connection");
  if (int err = CloseSocket(std::exchange(fd_, -1))) {
    return OpError("close", kind_, name_, SystemErrorText(err));
  }
  return Error();
}

std::pair<Conn, Error> DialUnix(std::string_view kind, std::string_view name) {
  // Connecting a Unix-domain socket passes no check: the dial slot is not
  // consulted here.
  const int type = SocketType(kind);
  if (type < 0) {
    return {Conn(), OpError("dial", kind, name,
                            "unknown network " + std::string(kind))};
  }
  auto [address, address_err] = internal::MakeUnixAddress(name);
  if (address_err) {
    return {Conn(), OpError("dial", kind, name, address_err.message())};
  }
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return {Conn(), OpError("dial", kind, name, SystemErrorText(errno))};
  }
  Conn conn(fd, kind, name);  // closes the socket on every way out below
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address),
                   address.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int saved = errno;
    return {Conn(), OpError("dial", kind, name, SystemErrorText(saved))};
  }
  return {std::move(conn), Error()};
}

namespace {

// BindUnix(type, kind, name, op): a socket of `type` bound to `name`.
std::pair<int, Error> BindUnix(int type, std::string_view kind,
                               std::string_view name, std::string_view op) {
  auto [address, address_err] = internal::MakeUnixAddress(name);
  if (address_err) return {-1, OpError(op, kind, name, address_err.message())};
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, OpError(op, kind, name, SystemErrorText(errno))};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address),
             address.length) != 0) {
    int saved = errno;
    ::close(fd);
    return {-1, OpError(op, kind, name, SystemErrorText(saved))};
  }
  return {fd, Error()};
}

}  // namespace

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      kind_(std::move(other.kind_)),
      name_(std::move(other.name_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = std::exchange(other.fd_, -1);
    kind_ = std::move(other.kind_);
    name_ = std::move(other.name_);
  }
  return *this;
}

Listener::~Listener() { (void)Close(); }

std::pair<Conn, Error> Listener::Accept() {
  if (fd_ < 0) return {Conn(), Error::New("accept: use of closed listener")};
  int fd;
  do {
    fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return {Conn(), OpError("accept", kind_, name_, SystemErrorText(errno))};
  }
  return {Conn(fd, kind_, name_), Error()};
}

Error Listener::Close() {
  if (fd_ < 0) return Error::New("close: use of closed listener");
  if (!IsAbstract(name_)) ::unlink(name_.c_str());
  if (int err = CloseSocket(std::exchange(fd_, -1))) {
    return OpError("close", kind_, name_, SystemErrorText(err));
  }
  return Error();
}

std::pair<Listener, Error> ListenUnix(std::string_view kind,
                                      std::string_view name) {
  const int type = SocketType(kind);
  if (type != SOCK_STREAM && type != SOCK_SEQPACKET) {
    return {Listener(), OpError("listen", kind, name,
                                "unknown network " + std::string(kind))};
  }
  auto [fd, err] = BindUnix(type, kind, name, "listen");
  if (err) return {Listener(), std::move(err)};
  Listener listener;
  listener.fd_ = fd;
  listener.kind_ = std::string(kind);
  listener.name_ = std::string(name);
  if (::listen(fd, SOMAXCONN) != 0) {
    Error listen_err = OpError("listen", kind, name, SystemErrorText(errno));
    return {Listener(), std::move(listen_err)};  // `listener` cleans up
  }
  return {std::move(listener), Error()};
}

std::pair<Conn, Error> ListenUnixgram(std::string_view name) {
  auto [fd, err] = BindUnix(SOCK_DGRAM, "unixgram", name, "listen");
  if (err) return {Conn(), std::move(err)};
  return {Conn(fd, "unixgram", name), Error()};
}

}  // namespace brisko::platform::net
