/*
 * Tests the Unix-domain socket layer through its public calls and checks each result with raw
 * system calls: getsockopt, getsockname, getpeername, fcntl, lstat and a bind made by hand. Every
 * socket name comes from UniqueName or UniquePath, so tests never share a name within the process
 * or with another process. Each test first builds its own serving end: ListenUnixgram for
 * datagrams, or ListenUnix and then Accept for stream and packet sockets. Only then does it dial
 * and exercise the Conn, so connect, accept and the send and receive calls happen in that order.
 */
#include "platform/net/net.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace brisko::platform::net {
namespace {

using namespace std::chrono_literals;

// Expected address lengths are this offset plus the sun_path bytes. For "@a": offset + 2.
constexpr size_t kPathOffset = offsetof(sockaddr_un, sun_path);

// UniqueName(tag): an abstract name of this process that no other test
// uses.
std::string UniqueName(std::string_view tag) {
  // The counter makes names unique within one process and the pid makes them unique across
  // processes. Abstract names leave no file behind to clean up.
  static int counter = 0;
  return "@brisko-net-test-" + std::to_string(::getpid()) + "-" +
         std::string(tag) + "-" + std::to_string(++counter);
}

// UniquePath(tag): a fresh file-system socket path.
std::string UniquePath(std::string_view tag) {
  std::string base = ::testing::TempDir();
  // Adds a slash only when TempDir lacks one, so the path never gets a doubled or missing
  // separator.
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::string dir = base + "net_test.XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates a new directory, so the socket path inside it
  // cannot exist yet. EXPECT rather than ASSERT because this helper returns a value.
  EXPECT_NE(::mkdtemp(dir.data()), nullptr);
  return dir + "/" + std::string(tag);
}

// Reads an int-sized SOL_SOCKET option. It returns -1 if getsockopt fails, and the EXPECT reports
// that failure.
int SocketOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, option, &value, &length), 0);
  return value;
}

// RawListener(name_bytes, length): a stream socket bound with exactly the
// given address bytes and length, made without the code under test.
int RawListener(std::string_view path_bytes, socklen_t length) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Copies raw bytes, a leading zero included for abstract names. The caller picks the length, so
  // a test can bind with a length other than the one MakeUnixAddress would use.
  std::memcpy(address.sun_path, path_bytes.data(), path_bytes.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0)
      << std::strerror(errno);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

TEST(DialHookDeathTest, SecondSetDialHookIsFatal) {
  // EXPECT_EXIT runs the block in a child process, so any hook it installs never reaches the other
  // tests. Both the exit code of 2 and the exact message text must match.
  EXPECT_EXIT(
      {
        // The first call may already be the second one in this process.
        SetDialHook(+[](std::string_view, std::string_view) { return Error(); });
        SetDialHook(+[](std::string_view, std::string_view) { return Error(); });
      },
      ::testing::ExitedWithCode(2), "^SetDialHook called more than once\n$");
}

TEST(MakeUnixAddress, AbstractAndPathLengths) {
  // sun_path holds 108 bytes on Linux. A 107-byte path plus its zero, or a zero plus 107 abstract
  // bytes, fills it exactly. The cases with one byte more must fail.
  const std::string long_path(107, 'p');  // 107 bytes and the zero: full
  const std::string long_abstract = "@" + std::string(107, 'a');
  const struct {
    std::string name;
    std::string bytes;  // sun_path bytes covered by the length
    bool ok;
  } cases[] = {
      {"@brisko-toollogger-tivvy", std::string("\0brisko-toollogger-tivvy", 24),
       true},
      {"@a", std::string("\0a", 2), true},
      {"@", std::string("\0", 1), true},
      // Abstract names may hold zero bytes.
      {std::string("@a\0b", 4), std::string("\0a\0b", 4), true},
      {"/dev/log", std::string("/dev/log\0", 9), true},
      {"rel/sock", std::string("rel/sock\0", 9), true},
      {long_path, long_path + std::string(1, '\0'), true},
      {long_abstract, std::string(1, '\0') + long_abstract.substr(1), true},
      {long_path + "p", "", false},
      {long_abstract + "a", "", false},
      {std::string("/tmp/a\0b", 8), "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    auto [address, err] = internal::MakeUnixAddress(c.name);
    // Failing cases check only the message; their address is never read.
    if (!c.ok) {
      EXPECT_EQ(err.message(), "Invalid argument");
      continue;
    }
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(address.address.sun_family, AF_UNIX);
    // ASSERT, so the string_view below never reads past the compared byte count when the length is
    // wrong.
    ASSERT_EQ(address.length, kPathOffset + c.bytes.size());
    EXPECT_EQ(std::string_view(address.address.sun_path, c.bytes.size()),
              c.bytes);
  }
}

// Every kind, to an abstract name and to a path: the dial connects without
// a local address, with the right socket type and close-on-exec, and what
// is written arrives whole.
TEST(DialUnix, ConnectsEveryKindToAbstractAndPathNames) {
  const struct {
    std::string kind;
    int type;
  } kinds[] = {
      {"unixgram", SOCK_DGRAM},
      {"unix", SOCK_STREAM},
      {"unixpacket", SOCK_SEQPACKET},
  };
  for (const auto& k : kinds) {
    // Each kind is dialled twice: once to an abstract name and once to a file-system path.
    for (const std::string& name : {UniqueName(k.kind), UniquePath(k.kind)}) {
      SCOPED_TRACE(k.kind + " " + name);
      // Both ends are declared inside the loop, so they close every round, and the path listener
      // removes its file.
      Listener listener;
      Conn server;
      if (k.type == SOCK_DGRAM) {
        auto [bound, err] = ListenUnixgram(name);
        ASSERT_FALSE(err) << err.message();
        server = std::move(bound);
      } else {
        auto [l, err] = ListenUnix(k.kind, name);
        ASSERT_FALSE(err) << err.message();
        listener = std::move(l);
      }

      auto [client, dial_err] = DialUnix(k.kind, name);
      ASSERT_FALSE(dial_err) << dial_err.message();
      EXPECT_EQ(SocketOption(client.fd(), SO_TYPE), k.type);
      EXPECT_EQ(::fcntl(client.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      sockaddr_un local = {};
      socklen_t local_length = sizeof local;
      ASSERT_EQ(::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local),
                              &local_length),
                0);
      // An AF_UNIX socket with no bound address reports only its family field. A longer length
      // would mean the dial bound a local name.
      EXPECT_EQ(local_length, sizeof(sa_family_t)) << "bound a local address";

      // Datagram sockets have no accept; the bound socket from ListenUnixgram already serves as
      // the receiving end.
      if (k.type != SOCK_DGRAM) {
        auto [accepted, accept_err] = listener.Accept();
        ASSERT_FALSE(accept_err) << accept_err.message();
        EXPECT_EQ(::fcntl(accepted.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        server = std::move(accepted);
      }
      auto [written, write_err] = client.Write("host_name: \"h\"");
      EXPECT_FALSE(write_err) << write_err.message();
      // The message "host_name: \"h\"" is 14 bytes, and every kind must take it in one send.
      EXPECT_EQ(written, 14u);
      // A read deadline turns a lost message into a test failure instead of a hang.
      ASSERT_FALSE(server.SetReadDeadline(5s));
      auto [got, read_err] = server.Read(4096);
      EXPECT_FALSE(read_err) << read_err.message();
      EXPECT_EQ(got, "host_name: \"h\"");
    }
  }
}

// The abstract address length counts the family field, the zero byte and
// the name, and nothing more: a listener bound with exactly that length
// accepts, and one whose name carries a terminating zero is another name.
TEST(DialUnix, AbstractAddressLengthIsExact) {
  const std::string name = UniqueName("exact");
  // The kernel's form of the abstract name: a zero byte in place of the '@', followed by the rest
  // of the name.
  const std::string bytes = std::string(1, '\0') + name.substr(1);
  const socklen_t exact = static_cast<socklen_t>(kPathOffset + bytes.size());
  {
    int listener = RawListener(bytes, exact);
    auto [conn, err] = DialUnix("unix", name);
    ASSERT_FALSE(err) << err.message();
    sockaddr_un peer = {};
    socklen_t peer_length = sizeof peer;
    ASSERT_EQ(::getpeername(conn.fd(), reinterpret_cast<sockaddr*>(&peer),
                            &peer_length),
              0);
    // The peer address must match byte for byte, with the same length and no trailing zero added.
    EXPECT_EQ(peer_length, exact);
    EXPECT_EQ(std::string_view(peer.sun_path, bytes.size()), bytes);
    // Accepts the pending connection so that both descriptors can be closed in a known state.
    int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(listener);
  }
  {
    // The extra trailing zero makes this a different abstract name. A dial that uses the exact
    // length therefore finds no listener.
    int listener = RawListener(bytes + std::string(1, '\0'), exact + 1);
    auto [conn, err] = DialUnix("unix", name);
    EXPECT_EQ(err.message(), "dial unix " + name + ": Connection refused");
    ::close(listener);
  }
}

TEST(DialUnix, DoesNotConsultTheDialSlot) {
  // Static, so the captureless lambda, turned into a plain function pointer by the unary +, can
  // still count its calls.
  static int calls = 0;
  DialHook refuse = +[](std::string_view, std::string_view) {
    ++calls;
    return Error::New("no dialling");
  };
  // SetDialHook may be called only once per process. The slot is filled here only if it is still
  // empty.
  if (InstalledDialHook() == nullptr) SetDialHook(refuse);
  ASSERT_NE(InstalledDialHook(), nullptr);

  const std::string name = UniqueName("unchecked");
  auto [listener, listen_err] = ListenUnix("unix", name);
  ASSERT_FALSE(listen_err) << listen_err.message();
  auto [conn, err] = DialUnix("unix", name);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(calls, 0);
}

TEST(DialUnix, Failures) {
  const std::string none = UniqueName("nobody");
  const std::string stream = UniquePath("stream");
  auto [listener, listen_err] = ListenUnix("unix", stream);
  ASSERT_FALSE(listen_err) << listen_err.message();
  const std::string missing = UniquePath("missing");
  const struct {
    std::string kind;
    std::string name;
    std::string message;
  } cases[] = {
      {"tcp", "@x", "dial tcp @x: unknown network tcp"},
      {"unix", none, "dial unix " + none + ": Connection refused"},
      {"unixgram", missing,
       "dial unixgram " + missing + ": No such file or directory"},
      {"unixpacket", stream,
       "dial unixpacket " + stream + ": Protocol wrong type for socket"},
      {"unix", "", "dial unix : Invalid argument"},
      {"unix", std::string(200, 'p'),
       "dial unix " + std::string(200, 'p') + ": Invalid argument"},
  };
  for (const auto& c : cases) {
    auto [conn, err] = DialUnix(c.kind, c.name);
    EXPECT_EQ(err.message(), c.message);
    // A failed dial must hand back a Conn that owns no descriptor.
    EXPECT_FALSE(conn.is_open());
  }
}

// A peer that never reads: once its buffer is full, a write fails when the
// deadline passes instead of blocking for ever.
TEST(Conn, WriteDeadlineEndsABlockedWrite) {
  // The peer never reads, so its buffer fills. One stream write of 1 MiB fills it at once; packets
  // and datagrams fill it 4096 bytes at a time.
  const struct {
    std::string kind;
    size_t chunk;  // stream: 1 MiB fills the buffer at once
  } cases[] = {
      {"unix", 1 << 20},
      {"unixpacket", 4096},
      {"unixgram", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string name = UniqueName("deadline");
    Listener listener;
    Conn server;
    if (c.kind == "unixgram") {
      auto [bound, err] = ListenUnixgram(name);
      ASSERT_FALSE(err) << err.message();
      server = std::move(bound);
    } else {
      auto [l, err] = ListenUnix(c.kind, name);
      ASSERT_FALSE(err) << err.message();
      listener = std::move(l);
    }
    auto [client, err] = DialUnix(c.kind, name);
    ASSERT_FALSE(err) << err.message();
    if (c.kind != "unixgram") {
      auto [accepted, accept_err] = listener.Accept();
      ASSERT_FALSE(accept_err) << accept_err.message();
      server = std::move(accepted);
    }
    ASSERT_FALSE(client.SetWriteDeadline(200ms));
    const std::string chunk(c.chunk, 'x');
    Error write_err;
    size_t last_written = 0;
    // Writes until the first error. The 100000 bound ends the loop if no error ever comes.
    for (int i = 0; i < 100000 && !write_err; ++i) {
      std::tie(last_written, write_err) = client.Write(chunk);
    }
    EXPECT_EQ(write_err.message(),
              "write " + c.kind + " " + name + ": i/o timeout");
    // The call that timed out sent nothing. On a stream, an earlier call may have sent part of its
    // chunk without error.
    EXPECT_EQ(last_written, 0u);
  }
}

TEST(Conn, PassedDeadlineFailsAtOnce) {
  const std::string name = UniqueName("passed");
  auto [listener, listen_err] = ListenUnix("unix", name);
  ASSERT_FALSE(listen_err) << listen_err.message();
  auto [client, err] = DialUnix("unix", name);
  ASSERT_FALSE(err) << err.message();
  auto [server, accept_err] = listener.Accept();
  ASSERT_FALSE(accept_err) << accept_err.message();

  // A zero timeout and a negative timeout of one second must both fail before anything is sent.
  for (std::chrono::nanoseconds timeout : {0ns, -1000000000ns}) {
    ASSERT_FALSE(client.SetWriteDeadline(timeout));
    auto [written, write_err] = client.Write("x");
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(write_err.message(), "write unix " + name + ": i/o timeout");
  }
  // Nothing reached the peer.
  ASSERT_FALSE(server.SetReadDeadline(0s));
  auto [got, read_err] = server.Read(16);
  EXPECT_EQ(got, "");
  EXPECT_EQ(read_err.message(), "read unix " + name + ": i/o timeout");

  // A later, longer deadline lets writes through again.
  ASSERT_FALSE(client.SetWriteDeadline(5s));
  auto [written, write_err] = client.Write("x");
  EXPECT_FALSE(write_err) << write_err.message();
  EXPECT_EQ(written, 1u);
}

TEST(Conn, ClosedPeerGivesBrokenPipeAndEof) {
  const std::string name = UniqueName("pipe");
  auto [listener, listen_err] = ListenUnix("unix", name);
  ASSERT_FALSE(listen_err) << listen_err.message();
  auto [client, err] = DialUnix("unix", name);
  ASSERT_FALSE(err) << err.message();
  {
    // The accepted end is destroyed when this block ends, which closes the peer before the write
    // below.
    auto [server, accept_err] = listener.Accept();
    ASSERT_FALSE(accept_err) << accept_err.message();
  }
  // Without MSG_NOSIGNAL this write would end the test process.
  auto [written, write_err] = client.Write("after close");
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(write_err.message(), "write unix " + name + ": Broken pipe");
  auto [got, read_err] = client.Read(16);
  EXPECT_EQ(got, "");
  // End of stream is reported as a bare "EOF", with no operation, kind or name before it.
  EXPECT_EQ(read_err.message(), "EOF");
}

TEST(Conn, CloseReleasesTheSocket) {
  const std::string name = UniqueName("close");
  auto [listener, listen_err] = ListenUnix("unix", name);
  ASSERT_FALSE(listen_err) << listen_err.message();
  int fd;
  {
    auto [client, err] = DialUnix("unix", name);
    ASSERT_FALSE(err) << err.message();
    fd = client.fd();
    Conn moved = std::move(client);
    // Moving a Conn leaves the source without a descriptor, so only the target closes it.
    EXPECT_FALSE(client.is_open());
    EXPECT_EQ(moved.fd(), fd);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by the destructor

  auto [client, err] = DialUnix("unix", name);
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(client.Close());
  EXPECT_FALSE(client.is_open());
  // A second Close reports the closed connection and does not touch any descriptor.
  EXPECT_EQ(client.Close().message(), "close: use of closed connection");
  // Operations on a closed Conn name the operation only, without the kind or the socket name.
  EXPECT_EQ(client.Write("x").second.message(),
            "write: use of closed connection");
}

TEST(Listener, PathNamesAreRemovedOnCloseAndNeverReplaced) {
  const std::string path = UniquePath("listener");
  struct stat st;
  {
    auto [listener, err] = ListenUnix("unix", path);
    ASSERT_FALSE(err) << err.message();
    // Binding to a path creates a socket file there.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // The second listener fails and leaves the first one's file in place.
    auto [second, second_err] = ListenUnix("unix", path);
    EXPECT_EQ(second_err.message(),
              "listen unix " + path + ": Address already in use");
  }
  // Leaving the scope closed the listener, which removed its path.
  EXPECT_NE(::lstat(path.c_str(), &st), 0);

  // ListenUnix accepts only stream and packet kinds, so "unixgram" is rejected as an unknown
  // network.
  auto [bad, bad_err] = ListenUnix("unixgram", path);
  EXPECT_EQ(bad_err.message(),
            "listen unixgram " + path + ": unknown network unixgram");
}

}  // namespace
}  // namespace brisko::platform::net
