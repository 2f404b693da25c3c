// usage_daemon as a black box: one line per connection, odd clients
// dropped, a path socket removed again when the daemon is stopped.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/toollog/testdata/delivery_testing.h"
#include "platform/net/net.h"
#include "testing/process/process.h"

namespace {

using brisko::testing_process::BuildPath;
using brisko::testing_process::Process;
using brisko::testing_process::RemoveTree;
using brisko::testing_process::Result;
using brisko::testing_process::ScratchDirectory;
using std::chrono::milliseconds;
namespace toollog_testing = brisko::toollog::testing;

// The fixture gives each test its own scratch directory, which holds the daemon's output file
// "out" and any path socket; TearDown removes it again.
class UsageDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchDirectory("brisko-usage-daemon"); }
  void TearDown() override { RemoveTree(dir_); }

  // StartDaemon runs the built daemon and waits up to ten seconds for its "listening on" line,
  // which the daemon logs only after its listener exists, so any client sent afterwards can
  // connect.
  Process StartDaemon(const std::string& address) {
    Process p = brisko::testing_process::Start(
        BuildPath("tools/usage_daemon/usage_daemon"),
        {"usage_daemon", "-address=" + address, "-output=" + dir_ + "/out"});
    EXPECT_TRUE(p.WaitForOutput("usage_daemon: listening on " + address,
                                milliseconds(10000)))
        << p.err();
    return p;
  }

  // Send(address, message) connects, writes `message` and closes.
  static void Send(const std::string& address, const std::string& message) {
    auto [conn, err] = brisko::platform::net::DialUnix("unix", address);
    ASSERT_FALSE(err) << err.message();
    // An empty message writes nothing, so the daemon sees a connection that ends at once and
    // records no line.
    if (!message.empty()) {
      auto [written, write_err] = conn.Write(message);
      ASSERT_FALSE(write_err) << write_err.message();
      ASSERT_EQ(written, message.size());
    }
  }

  // WaitForLines rereads the output file up to 2000 times, 5 ms apart (about ten seconds), and
  // stops once it holds at least `count` lines; on timeout it returns what it has, so callers
  // check the size.
  std::vector<std::string> WaitForLines(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
      lines = toollog_testing::Lines(toollog_testing::ReadFile(dir_ + "/out"));
      if (lines.size() >= count) break;
      usleep(5000);
    }
    return lines;
  }

  std::string dir_;
};

TEST_F(UsageDaemonTest, OneLinePerConnection) {
  const std::string address = toollog_testing::UniqueAbstractName("usage-daemon");
  Process daemon = StartDaemon(address);
  // The test is skipped, not failed, when the process handle reports an error.
  if (!daemon.error().empty()) GTEST_SKIP() << daemon.error();
  // 3 << 20 is 3,145,728 bytes: at 64 KiB per read the daemon needs at least 48 reads, yet stays
  // below the 16 MiB limit.
  const std::string big(3 << 20, 'b');  // several reads
  // One connection at a time, so that the lines come in this order.
  Send(address, "host_name: \"a\" argv: \"x\"");
  // Waiting for the first line before the next sends keeps it first in the file.
  ASSERT_EQ(WaitForLines(1).size(), 1u);
  Send(address, "");           // nothing sent: no line
  Send(address, "two\nlines");  // a line break: dropped
  Send(address, big);
  // The empty and the two-line messages add nothing, so the second line must be `big`; waiting for
  // it before sending "last" fixes the order.
  ASSERT_EQ(WaitForLines(2).size(), 2u);
  Send(address, "last");
  std::vector<std::string> lines = WaitForLines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "host_name: \"a\" argv: \"x\"");
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], "last");
  // SIGTERM reaches the daemon's handler, which exits with status 0; its standard error must still
  // hold the note for the dropped message.
  Result r = daemon.Stop(SIGTERM, milliseconds(10000));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("usage_daemon: dropped a message holding a line break"),
            std::string::npos)
      << r.err;
}

// Many clients at once: every message arrives whole, one per line.
TEST_F(UsageDaemonTest, ConcurrentClients) {
  const std::string address = toollog_testing::UniqueAbstractName("usage-daemon");
  Process daemon = StartDaemon(address);
  if (!daemon.error().empty()) GTEST_SKIP() << daemon.error();
  // All twenty connections stay open together, so the daemon serves them on concurrent threads,
  // well under its 64 slots.
  std::vector<brisko::platform::net::Conn> open;
  for (int i = 0; i < 20; ++i) {
    auto [conn, err] = brisko::platform::net::DialUnix("unix", address);
    ASSERT_FALSE(err);
    ASSERT_FALSE(conn.Write("message " + std::to_string(i)).second);
    open.push_back(std::move(conn));
  }
  open.clear();  // all twenty end now
  std::vector<std::string> lines = WaitForLines(20);
  ASSERT_EQ(lines.size(), 20u);
  // Threads finish in any order, so both lists are sorted before they are compared.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("message " + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST_F(UsageDaemonTest, PathSocketRemovedOnStop) {
  // A file-system path, so the daemon's handler must unlink the socket when stopped.
  const std::string address = dir_ + "/usage.sock";
  Process daemon = StartDaemon(address);
  if (!daemon.error().empty()) GTEST_SKIP() << daemon.error();
  Send(address, "via a path");
  EXPECT_EQ(WaitForLines(1), std::vector<std::string>{"via a path"});
  Result r = daemon.Stop(SIGTERM, milliseconds(10000));
  EXPECT_EQ(r.status, 0);
  struct stat st;
  // lstat failing shows the socket file is gone.
  EXPECT_NE(::lstat(address.c_str(), &st), 0);
}

TEST_F(UsageDaemonTest, AddressInUse) {
  const std::string address = dir_ + "/taken";
  // A regular file already at the address makes listening fail; the test expects the daemon to
  // exit with status 2 and exactly one error line.
  ASSERT_EQ(::close(::creat(address.c_str(), 0600)), 0);
  Result r = brisko::testing_process::Run(
      BuildPath("tools/usage_daemon/usage_daemon"),
      {"usage_daemon", "-address=" + address, "-output=" + dir_ + "/out"});
  if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage_daemon: listen unix " + address +
                       ": Address already in use\n");
}

}  // namespace
