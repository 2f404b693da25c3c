// usage_daemon: a usage daemon for the usage logger of the base library.
//
// Every tool built on the base library sends its usage message, on hosts
// whose name ends with one of the usage logger's host suffixes, to a stream
// Unix socket (base/toollog/toollog.h). This daemon listens there, reads
// each connection to its end and appends what it received, plus a line
// feed, to its output file: one line per connection.
//
//   $ usage_daemon -address=@brisko-toollogger-tivvy -output=/var/log/usage
//   2024/05/01 13:04:05 usage_daemon: listening on @brisko-toollogger-tivvy
//
// Flags:
//   -address  socket name to listen on ("@name": Linux's abstract namespace;
//             anything else: a file-system path, removed again on SIGTERM or
//             SIGINT). Defaults to the usage logger's daemon address.
//   -output   file to append to (created with mode 0644); standard output
//             when empty.
//
// Each connection is served on a thread of its own, at most kMaxClients at
// once, and must send its message and close within kConnectionDeadline.
// Connections that send nothing, that do not finish in time, that send more
// than kMaxMessage bytes or a line break are dropped without a line (the
// last two with a note on standard error). The daemon's own usage record
// goes where every tool's goes, possibly to itself.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>

#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "base/toollog/toollog.h"
#include "platform/fatal/fatal.h"
#include "platform/file/file.h"
#include "platform/logger/logger.h"
#include "platform/net/net.h"

namespace {

constexpr size_t kMaxMessage = 16 << 20;
constexpr std::chrono::seconds kConnectionDeadline{10};
constexpr std::ptrdiff_t kMaxClients = 64;
constexpr size_t kReadSize = 64 << 10;

std::string* const address = brisko::flag::String(
    "address", brisko::toollog::tivvyAddress,
    "socket name to listen on: @name for Linux's abstract namespace, "
    "otherwise a file-system path");
std::string* const output = brisko::flag::String(
    "output", "",
    "file to append one line per usage message to; standard output when "
    "empty");

// The output file and the lock that keeps its lines whole. Never destroyed:
// connection threads may still run while the process exits.
struct Output {
  std::mutex mutex;
  int fd = 1;
};
Output& out() {
  static auto* const o = new Output();
  return *o;
}

std::counting_semaphore<kMaxClients>& clientSlots() {
  static auto* const slots = new std::counting_semaphore<kMaxClients>(kMaxClients);
  return *slots;
}

// The path to remove when a signal ends the daemon; empty for an abstract
// name. Filled before the handler is installed.
char socketPath[sizeof(sockaddr_un::sun_path) + 1] = {};

void OnTerminate(int) {
  if (socketPath[0] != '\0') ::unlink(socketPath);
  ::_exit(0);
}

void Log(const std::string& message) {
  brisko::platform::LogLine("usage_daemon: " + message);
}

// AppendLine writes `line` with one write where it can; the mutex keeps
// lines of concurrent connections from interleaving.
void AppendLine(std::string line) {
  line += '\n';
  Output& o = out();
  std::lock_guard<std::mutex> lock(o.mutex);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(o.fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Log(std::string("write failed: ") + std::strerror(errno));
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void Serve(brisko::platform::net::Conn conn) {
  (void)conn.SetReadDeadline(kConnectionDeadline);
  std::string message;
  for (;;) {
    auto [data, err] = conn.Read(kReadSize);
    if (err) {
      if (err.message() == "EOF") break;
      return;  // reset or too slow: nothing trustworthy to record
    }
    message += data;
    if (message.size() > kMaxMessage) {
      Log("dropped a message longer than " + std::to_string(kMaxMessage) +
          " bytes");
      return;
    }
  }
  if (message.empty()) return;
  if (message.find('\n') != std::string::npos) {
    Log("dropped a message holding a line break");
    return;
  }
  AppendLine(std::move(message));
}

}  // namespace

int main() {
  brisko::Init();

  if (!output->empty()) {
    auto [file, err] = brisko::platform::file::OpenFile(
        *output, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err) brisko::platform::Fatal("usage_daemon: " + err.message());
    // A copy that stays open until the process ends.
    out().fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (out().fd < 0) {
      brisko::platform::Fatal(std::string("usage_daemon: dup: ") +
                              std::strerror(errno));
    }
  }

  auto [listener, err] = brisko::platform::net::ListenUnix("unix", *address);
  if (err) brisko::platform::Fatal("usage_daemon: " + err.message());
  if (!address->starts_with("@") && address->size() < sizeof socketPath) {
    std::memcpy(socketPath, address->data(), address->size());
  }
  struct sigaction action = {};
  action.sa_handler = OnTerminate;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  Log("listening on " + *address);

  for (;;) {
    clientSlots().acquire();
    auto [conn, accept_err] = listener.Accept();
    if (accept_err) {
      clientSlots().release();
      Log(accept_err.message());
      // Out of descriptors or memory, most likely: wait for clients to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::thread([conn = std::move(conn)]() mutable {
      Serve(std::move(conn));
      clientSlots().release();
    }).detach();
  }
}
