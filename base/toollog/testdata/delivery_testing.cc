#include "base/toollog/testdata/delivery_testing.h"

#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

namespace brisko::toollog::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// This bounds every wait here, so a missing message fails a test after 10 s instead of hanging it.
constexpr milliseconds kLongWait{10000};
constexpr milliseconds kPollInterval{5};
constexpr char kSyncPrefix[] = "brisko-sync-";

// Readable(fd): whether `fd` has something to read (for a listener: a
// connection to accept) right now.
bool Readable(int fd, milliseconds wait = milliseconds(0)) {
  pollfd p = {fd, POLLIN, 0};
  // A zero wait checks only the present state; a poll error counts as not readable.
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

std::string ReadToEnd(platform::net::Conn& conn) {
  (void)conn.SetReadDeadline(kLongWait);
  std::string message;
  for (;;) {
    // Reads 64 KiB at a time until the peer closes, so a message is everything one connection
    // sent.
    auto [data, err] = conn.Read(1 << 16);
    if (err) break;  // "EOF", or a reset or time-out: keep what came
    message += data;
  }
  return message;
}

}  // namespace

std::string UniqueAbstractName(const std::string& tag) {
  // The process id and counter keep names apart across collectors in one process and across
  // concurrent test processes.
  static std::atomic<int> counter{0};
  return "@brisko-test-" + tag + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty text gives no lines, and after a final line feed start equals the size, so no empty line
  // is added; an empty line between two feeds is kept.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// ---- MessageCollector ----

MessageCollector::MessageCollector(const std::string& kind,
                                   const std::string& name)
    : kind_(kind) {
  // A datagram socket has no connections, so no thread is started; Drain and WaitForMessages read
  // it in the caller's thread.
  if (kind == "unixgram") {
    auto [conn, err] = platform::net::ListenUnixgram(name);
    if (err) error_ = err.message();
    datagrams_ = std::move(conn);
    return;
  }
  auto [listener, err] = platform::net::ListenUnix(kind, name);
  if (err) {
    error_ = err.message();
    return;
  }
  listener_ = std::move(listener);
  // Started last, after listener_ is set, because the thread reads it at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

MessageCollector::~MessageCollector() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock that AcceptLoop checks, so the loop returns within one 20 ms poll.
    stopping_ = true;
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Joined after the acceptor, so readers_ no longer grows; each reader ends when its peer closes
  // or its 10 s read deadline passes.
  for (std::thread& reader : readers_) reader.join();
}

void MessageCollector::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (!Readable(listener_.fd(), milliseconds(20))) continue;
    // A connection is in the backlog, being accepted, open, or done: Drain
    // relies on that to know when every connection made so far has ended.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      accepting_ = true;
    }
    auto [conn, err] = listener_.Accept();
    // Held until the reader is added, so Drain never sees accepting_ false before the new
    // connection is counted in open_connections_.
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    if (err) continue;
    ++open_connections_;
    // The connection moves into its reader thread; whatever was read, even nothing, becomes one
    // message.
    readers_.emplace_back([this, conn = std::move(conn)]() mutable {
      std::string message = ReadToEnd(conn);
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(message));
      --open_connections_;
      changed_.notify_all();
    });
  }
}

std::vector<std::string> MessageCollector::Drain() {
  if (!error_.empty()) return {};
  if (kind_ == "unixgram") {
    // Whatever was sent before is queued already: read without waiting.
    std::string buffer(1 << 21, '\0');
    for (;;) {
      ssize_t n = ::recv(datagrams_.fd(), buffer.data(), buffer.size(),
                         MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(buffer.substr(0, static_cast<size_t>(n)));
    }
  } else {
    const auto deadline = Clock::now() + kLongWait;
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits while a connection is being accepted, still being read or waiting in the backlog; the
    // 5 ms wait rechecks the backlog, which nothing signals.
    while (Clock::now() < deadline &&
           (accepting_ || open_connections_ > 0 || Readable(listener_.fd()))) {
      changed_.wait_for(lock, kPollInterval);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Hands over the list and leaves it empty, so each message is returned by one Drain only.
  return std::exchange(messages_, {});
}

size_t MessageCollector::WaitForMessages(size_t count, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  if (kind_ == "unixgram") {
    // Each read waits only for the time left before the deadline; a time-out or error ends the
    // loop.
    while (messages_.size() < count && Clock::now() < deadline) {
      (void)datagrams_.SetReadDeadline(deadline - Clock::now());
      auto [data, err] = datagrams_.Read(1 << 21);
      if (err) break;
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(data));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Readers notify changed_ after each message, so this wakes as soon as the count is reached.
  changed_.wait_until(lock, deadline, [&] { return messages_.size() >= count; });
  return messages_.size();
}

// ---- NeverReadingDaemon ----

NeverReadingDaemon::NeverReadingDaemon(const std::string& name) {
  auto [listener, err] = platform::net::ListenUnix("unix", name);
  if (err) {
    error_ = err.message();
    return;
  }
  listener_ = std::move(listener);
  acceptor_ = std::thread([this] {
    // Accepted connections are kept in held_, so they stay open and unread until the daemon is
    // destroyed.
    while (!stopping_.load()) {
      if (!Readable(listener_.fd(), milliseconds(20))) continue;
      auto [conn, accept_err] = listener_.Accept();
      if (accept_err) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(std::move(conn));
      ++accepted_;
    }
  });
}

NeverReadingDaemon::~NeverReadingDaemon() {
  stopping_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
}

// ---- Rsyslog ----

namespace {

std::string FindRsyslogd() {
  // The first executable path wins; empty means neither exists, which Start reports.
  for (const char* path : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

bool IsSocket(const std::string& path) {
  struct stat st;
  // lstat does not follow a symlink, so only the socket file itself counts.
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

Rsyslog::~Rsyslog() {
  if (process_.running()) process_.Stop(SIGTERM, kLongWait);
}

std::string Rsyslog::Start(const std::string& dir) {
  const std::string rsyslogd = FindRsyslogd();
  if (rsyslogd.empty()) return "rsyslogd is not installed (Debian package rsyslog)";
  dir_ = dir;
  const std::string config = dir + "/rsyslog.conf";
  {
    std::ofstream out(config);
    // Turns off the system socket and writes each message's raw text plus a line feed to
    // syslog.out, so one datagram becomes one line.
    out << "global(workDirectory=\"" << dir << "\")\n"
        << "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
        << "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\\n\")\n"
        << "input(type=\"imuxsock\" Socket=\"" << socket_path() << "\")\n"
        << "*.* action(type=\"omfile\" file=\"" << dir
        << "/syslog.out\" template=\"raw\")\n";
  }
  // -n keeps it in the foreground, as this test's child.
  testing_process::Options options;
  options.isolate = false;
  process_ = testing_process::Start(
      rsyslogd, {rsyslogd, "-n", "-f", config, "-i", dir + "/rsyslog.pid"},
      options);
  if (!process_.error().empty()) return "rsyslogd: " + process_.error();
  const auto deadline = Clock::now() + kLongWait;
  // The socket appearing is taken as readiness; on time-out the process is stopped and its error
  // text returned.
  while (!IsSocket(socket_path())) {
    if (Clock::now() > deadline) {
      return "rsyslogd did not open " + socket_path() + ": " +
             process_.Stop(SIGTERM, kLongWait).err;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return "";
}

std::vector<std::string> Rsyslog::Lines() const {
  std::vector<std::string> lines;
  for (std::string& line : testing::Lines(ReadFile(dir_ + "/syslog.out"))) {
    // rfind at position 0 is a prefix test, so marker lines are dropped.
    if (line.rfind(kSyncPrefix, 0) != 0) lines.push_back(std::move(line));
  }
  return lines;
}

bool Rsyslog::Sync() {
  // The counter makes each marker distinct, so an earlier Sync's marker cannot satisfy a later
  // one.
  const std::string marker = kSyncPrefix + std::to_string(syncs_++);
  auto [conn, err] = platform::net::DialUnix("unixgram", socket_path());
  if (err) return false;
  // A set second element of Write's result means the write failed.
  if (conn.Write(marker).second) return false;
  const auto deadline = Clock::now() + kLongWait;
  while (Clock::now() < deadline) {
    for (const std::string& line :
         testing::Lines(ReadFile(dir_ + "/syslog.out"))) {
      if (line == marker) return true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

// ---- UsageDaemon ----

std::string UsageDaemon::Start(const std::string& name,
                               const std::string& dir) {
  name_ = name;
  output_ = dir + "/usage.log";
  process_ = testing_process::Start(
      testing_process::BuildPath("tools/usage_daemon/usage_daemon"),
      {"usage_daemon", "-address=" + name, "-output=" + output_});
  if (!process_.error().empty()) return process_.error();
  // The daemon counts as ready once it prints "listening on" within 10 s.
  if (!process_.WaitForOutput("listening on", kLongWait)) {
    return "usage_daemon did not start: " + process_.err();
  }
  return "";
}

std::vector<std::string> UsageDaemon::Lines() const {
  std::vector<std::string> lines;
  for (std::string& line : testing::Lines(ReadFile(output_))) {
    if (line.rfind(kSyncPrefix, 0) != 0) lines.push_back(std::move(line));
  }
  return lines;
}

bool UsageDaemon::Sync() {
  const std::string marker = kSyncPrefix + std::to_string(syncs_++);
  {
    auto [conn, err] = platform::net::DialUnix("unix", name_);
    if (err) return false;
    if (conn.Write(marker).second) return false;
  }  // closed: the daemon writes the line once it has read to the end
  const auto deadline = Clock::now() + kLongWait;
  while (Clock::now() < deadline) {
    for (const std::string& line : testing::Lines(ReadFile(output_))) {
      if (line == marker) return true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

std::vector<std::string> UsageDaemon::WaitForLines(size_t count) const {
  const auto deadline = Clock::now() + kLongWait;
  std::vector<std::string> lines = Lines();
  // Rereads the whole file every 5 ms, returning early once count lines are there, else whatever
  // exists at the deadline.
  while (lines.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPollInterval);
    lines = Lines();
  }
  return lines;
}

}  // namespace brisko::toollog::testing
