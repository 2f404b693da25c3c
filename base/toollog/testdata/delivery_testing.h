// Test doubles for usage delivery: listeners that stand in for the usage
// daemon and for syslog, a real rsyslogd run by the test, and the built
// usage daemon run as a process. Test-only code.
//
//   brisko::toollog::testing::MessageCollector syslog("unixgram", dir + "/log");
//   ... deliver ...
//   EXPECT_EQ(syslog.Drain(), std::vector<std::string>{expected_line});
#ifndef BRISKO_BASE_TOOLLOG_TESTDATA_DELIVERY_TESTING_H_
#define BRISKO_BASE_TOOLLOG_TESTDATA_DELIVERY_TESTING_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net.h"
#include "testing/process/process.h"

namespace brisko::toollog::testing {

// UniqueAbstractName(tag) is an abstract socket name ("@...") that no other
// test process uses.
std::string UniqueAbstractName(const std::string& tag);

// ReadFile(path) is the whole content of `path`, or "" when it cannot be
// read.
std::string ReadFile(const std::string& path);

// Lines(text) cuts `text` at line feeds; a final line feed ends the last
// line rather than starting an empty one.
std::vector<std::string> Lines(const std::string& text);

// MessageCollector listens at `name` with a socket of `kind` ("unixgram",
// "unix" or "unixpacket") and collects what arrives: each datagram, or
// everything a connection sent before it closed.
class MessageCollector {
 public:
  MessageCollector(const std::string& kind, const std::string& name);
  ~MessageCollector();
  MessageCollector(const MessageCollector&) = delete;
  MessageCollector& operator=(const MessageCollector&) = delete;

  // error(): why listening failed; empty when it listens.
  const std::string& error() const { return error_; }

  // Drain() is every message received so far, removed from the collector.
  // For a datagram socket it first reads every datagram already queued,
  // without waiting for more. For connections it first waits (up to 10 s)
  // until every connection made so far has been accepted and read to its
  // end.
  std::vector<std::string> Drain();

  // WaitForMessages(count, limit) waits until `count` messages have been
  // received, or `limit` has passed; returns the number received.
  size_t WaitForMessages(size_t count, std::chrono::milliseconds limit);

 private:
  void AcceptLoop();

  std::string kind_;
  std::string error_;
  platform::net::Conn datagrams_;
  platform::net::Listener listener_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool stopping_ = false;
  bool accepting_ = false;
  int open_connections_ = 0;
  std::vector<std::thread> readers_;
};

// NeverReadingDaemon listens on a stream socket at `name`, accepts every
// connection and never reads from it: a writer of a long message blocks
// once the socket buffer is full.
class NeverReadingDaemon {
 public:
  explicit NeverReadingDaemon(const std::string& name);
  ~NeverReadingDaemon();
  NeverReadingDaemon(const NeverReadingDaemon&) = delete;
  NeverReadingDaemon& operator=(const NeverReadingDaemon&) = delete;

  const std::string& error() const { return error_; }
  // accepted(): connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  std::string error_;
  platform::net::Listener listener_;
  std::thread acceptor_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<platform::net::Conn> held_;
};

// Rsyslog runs Debian's rsyslogd for one test: an imuxsock socket at
// <dir>/log.sock and every message, exactly as received, as one line of
// <dir>/syslog.out. Nothing of the system's own logging is touched.
class Rsyslog {
 public:
  Rsyslog() = default;
  ~Rsyslog();

  // Start(dir) writes the configuration and starts rsyslogd. Returns why it
  // could not (rsyslogd missing, or its socket never appeared); "" when it
  // runs.
  std::string Start(const std::string& dir);

  std::string socket_path() const { return dir_ + "/log.sock"; }
  // Lines() is what rsyslogd has written so far.
  std::vector<std::string> Lines() const;
  // Sync() sends a marker datagram and waits (up to 10 s) until it is in
  // the output, so that every datagram sent before it has been written too.
  // Returns whether it arrived; Lines() never shows the marker.
  bool Sync();

 private:
  std::string dir_;
  testing_process::Process process_;
  int syncs_ = 0;
};

// UsageDaemon runs the built tools/usage_daemon at `name`, writing to
// <dir>/usage.log.
class UsageDaemon {
 public:
  UsageDaemon() = default;
  // Start(name, dir): "" when it listens; otherwise why not.
  std::string Start(const std::string& name, const std::string& dir);
  // WaitForLines(count): the lines of its output once there are `count`
  // (or after 10 s, whatever there is).
  std::vector<std::string> WaitForLines(size_t count) const;
  // Lines() is its output so far, without Sync's markers.
  std::vector<std::string> Lines() const;
  // Sync() sends a marker message and waits (up to 10 s) until it is in the
  // output, so that every connection that ended before has been written.
  bool Sync();

 private:
  std::string name_;
  std::string output_;
  int syncs_ = 0;
  testing_process::Process process_;
};

}  // namespace brisko::toollog::testing

#endif  // BRISKO_BASE_TOOLLOG_TESTDATA_DELIVERY_TESTING_H_
