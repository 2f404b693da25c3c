// Whole runs of a real tool, usage_probe_tool, each in its own mount and UTS
// namespaces (the test runner's isolation): a private /tmp, the host name the
// row asks for, and the delivery settings pointed at this test's usage daemon,
// syslog listeners and marker directory. The tool waits for its delivery task
// before it ends, so every effect of a run is there once Run returns.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/toollog/internal.h"
#include "base/toollog/log.h"
#include "base/toollog/testdata/delivery_testing.h"
#include "platform/format/format.h"
#include "testing/process/process.h"

#ifndef BRISKO_TEST_PROBE_LABEL
#error "the test is told the build label of usage_probe_tool"
#endif

namespace brisko::toollog {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;
using testing::MessageCollector;
using testing::NeverReadingDaemon;
using testing::Rsyslog;
using testing::UsageDaemon;
using testing_process::BuildPath;
using testing_process::Options;
using testing_process::RemoveTree;
using testing_process::Result;
using testing_process::ScratchDirectory;

constexpr char kProgram[] = "./usage_probe_tool";
constexpr char kSyslogPrefix[] = "<38>ToolLogProto tarrow_tag=pindle_initbrisko ";
constexpr char kMatchingHost[] = "node1.usage-logging.internal";

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int64_t MtimeNanos(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             system_clock::now().time_since_epoch())
      .count();
}

class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDirectory("brisko-toolrun");
    markers_ = dir_ + "/markers";
    marker_dir_ = internal::markerDirectory(markers_, ::getuid());
    marker_ = marker_dir_ + "/" + internal::markerFileName(BRISKO_TEST_PROBE_LABEL);
    address_ = testing::UniqueAbstractName("daemon");
    syslog_ = dir_ + "/log";
    env_ = {
        {"BRISKO_PROBE_TIVVY_ADDRESS", address_},
        {"BRISKO_PROBE_SYSLOG_ENDPOINTS", syslog_ + "," + dir_ + "/syslog"},
        {"BRISKO_PROBE_MARKER_ROOT", markers_},
        {"BRISKO_PROBE_WAIT", "1"},
    };
  }
  void TearDown() override { RemoveTree(dir_); }

  // RunTool runs the probe with `args` on `host` and expects it to end
  // cleanly: status 0, nothing on either output.
  Result RunTool(const std::vector<std::string>& args,
                 const std::string& host = "vm",
                 std::optional<mode_t> umask = std::nullopt) {
    Options options;
    options.host_name = host;
    options.umask = umask;
    for (const auto& [name, value] : env_) options.env.push_back(name + "=" + value);
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r = testing_process::Run(BuildPath("base/toollog/usage_probe_tool"), argv, options);
    if (r.isolation_error.empty()) {
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
    }
    return r;
  }

  // The usage message of a run on `host` starts with this...
  static std::string Head(const std::string& host) {
    return "host_name: \"" + host + "\" language: \"cpp\" log_timestamp: ";
  }
  // ...holds this...
  static std::string Middle() {
    return " uid: " + std::to_string(static_cast<int32_t>(::getuid())) +
           " log_path: \"" + BRISKO_TEST_PROBE_LABEL + "\" build_timestamp: ";
  }
  // ...and ends with this (with the argv pairs when asked for).
  static std::string Tail(const std::vector<std::string>& argv) {
    std::string tail = "logger: \"syslog_cpp\" ";
    for (size_t i = 0; i < argv.size(); ++i) {
      if (i > 0) tail += ' ';
      tail += "argv: " + platform::Quote(argv[i]);
    }
    return tail;
  }

  static void ExpectMessage(const std::string& message, const std::string& prefix,
                            const std::string& host,
                            const std::vector<std::string>& argv) {
    EXPECT_TRUE(message.starts_with(prefix + Head(host))) << message;
    EXPECT_NE(message.find(Middle()), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(Tail(argv))) << message;
  }

  std::string dir_, markers_, marker_dir_, marker_, address_, syslog_;
  std::map<std::string, std::string> env_;
};

// Runs `call`; skips the test when the run could not be isolated.
#define SKIP_WITHOUT_ISOLATION(call)                             \
  do {                                                           \
    Result isolated_run = (call);                                \
    if (!isolated_run.isolation_error.empty()) {                 \
      GTEST_SKIP() << isolated_run.isolation_error;              \
    }                                                            \
  } while (0)

// ---- The daemon path ----

TEST_F(ToolRun, DaemonGetsEveryRunOnMatchingHosts) {
  UsageDaemon daemon;
  if (std::string why = daemon.Start(address_, dir_); !why.empty()) {
    GTEST_SKIP() << why;
  }
  MessageCollector syslog("unixgram", syslog_);
  const std::vector<std::string> args = {"first", "a \"quoted\"\targ", ""};
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> hosts = {kMatchingHost, kMatchingHost,
                                          "x.usage-logging.home.arpa"};
  for (const std::string& host : hosts) {
    SKIP_WITHOUT_ISOLATION(RunTool(args, host));
  }
  std::vector<std::string> lines = daemon.WaitForLines(hosts.size());
  ASSERT_EQ(lines.size(), hosts.size());
  for (size_t i = 0; i < hosts.size(); ++i) {
    ExpectMessage(lines[i], "", hosts[i], argv);
  }
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{});
  EXPECT_FALSE(Exists(markers_)) << "no marker directory on the daemon path";
}

TEST_F(ToolRun, DaemonNotTriedOnOtherHosts) {
  UsageDaemon daemon;
  if (std::string why = daemon.Start(address_, dir_); !why.empty()) {
    GTEST_SKIP() << why;
  }
  MessageCollector syslog("unixgram", syslog_);
  for (std::string host : {"node1.USAGE-LOGGING.internal", "usage-logging.internal",
                           "node1.usage-logging.internal.example"}) {
    SCOPED_TRACE(host);
    RemoveTree(markers_);  // syslog due on every run
    SKIP_WITHOUT_ISOLATION(RunTool({"x"}, host));
    std::vector<std::string> lines = syslog.Drain();
    ASSERT_EQ(lines.size(), 1u);
    ExpectMessage(lines[0], kSyslogPrefix, host, {});
  }
  ASSERT_TRUE(daemon.Sync());
  EXPECT_EQ(daemon.Lines(), std::vector<std::string>{});
}

TEST_F(ToolRun, UnhashedArgvSkipsTheDaemon) {
  UsageDaemon daemon;
  if (std::string why = daemon.Start(address_, dir_); !why.empty()) {
    GTEST_SKIP() << why;
  }
  MessageCollector syslog("unixgram", syslog_);
  env_["BRISKO_PROBE_LOG_UNHASHED_ARGV"] = "1";
  SKIP_WITHOUT_ISOLATION(RunTool({"y"}, kMatchingHost));
  std::vector<std::string> lines = syslog.Drain();
  ASSERT_EQ(lines.size(), 1u);
  ExpectMessage(lines[0], kSyslogPrefix, kMatchingHost, {kProgram, "y"});
  ASSERT_TRUE(daemon.Sync());
  EXPECT_EQ(daemon.Lines(), std::vector<std::string>{});
}

TEST_F(ToolRun, NoDaemonFallsBackToSyslog) {
  MessageCollector syslog("unixgram", syslog_);
  SKIP_WITHOUT_ISOLATION(RunTool({"x"}, kMatchingHost));
  std::vector<std::string> lines = syslog.Drain();
  ASSERT_EQ(lines.size(), 1u);
  ExpectMessage(lines[0], kSyslogPrefix, kMatchingHost, {});
  EXPECT_TRUE(Exists(marker_));
}

// More than a mebibyte of arguments (each below the kernel's limit for one
// argument) fills the socket buffer of a daemon that never reads; after the
// write deadline the run falls back to syslog.
TEST_F(ToolRun, DaemonThatNeverReadsFallsBackToSyslog) {
  NeverReadingDaemon daemon(address_);
  ASSERT_EQ(daemon.error(), "");
  MessageCollector syslog("unixgram", syslog_);
  std::vector<std::string> args(9, std::string(120 << 10, 'x'));
  SKIP_WITHOUT_ISOLATION(RunTool(args, kMatchingHost));
  EXPECT_EQ(daemon.accepted(), 1);
  std::vector<std::string> lines = syslog.Drain();
  ASSERT_EQ(lines.size(), 1u);
  ExpectMessage(lines[0], kSyslogPrefix, kMatchingHost, {});
  EXPECT_TRUE(Exists(marker_));
}

// A tool that returns from main while its delivery task is blocked in a
// write ends at once and cleanly (under the sanitizers too).
TEST_F(ToolRun, ReturnFromMainWhileDelivering) {
  NeverReadingDaemon daemon(address_);
  ASSERT_EQ(daemon.error(), "");
  env_.erase("BRISKO_PROBE_WAIT");
  std::vector<std::string> args(9, std::string(120 << 10, 'x'));
  for (int i = 0; i < 3; ++i) {
    SKIP_WITHOUT_ISOLATION(RunTool(args, kMatchingHost));
  }
}

// ---- The syslog path ----

TEST_F(ToolRun, RealSyslogDaemon) {
  Rsyslog rsyslog;
  if (std::string why = rsyslog.Start(dir_); !why.empty()) GTEST_SKIP() << why;
  env_["BRISKO_PROBE_SYSLOG_ENDPOINTS"] = rsyslog.socket_path();
  SKIP_WITHOUT_ISOLATION(RunTool({"secret"}, "probe-host"));
  SKIP_WITHOUT_ISOLATION(RunTool({"secret"}, "probe-host"));  // once a day
  ASSERT_TRUE(rsyslog.Sync());
  std::vector<std::string> lines = rsyslog.Lines();
  ASSERT_EQ(lines.size(), 1u);
  ExpectMessage(lines[0], kSyslogPrefix, "probe-host", {});
  // Forced, with the command line, even though the marker is fresh.
  env_["BRISKO_PROBE_LOG_UNHASHED_ARGV"] = "1";
  SKIP_WITHOUT_ISOLATION(RunTool({"secret"}, "probe-host"));
  ASSERT_TRUE(rsyslog.Sync());
  lines = rsyslog.Lines();
  ASSERT_EQ(lines.size(), 2u);
  ExpectMessage(lines[1], kSyslogPrefix, "probe-host", {kProgram, "secret"});
}

// "/dev/log" takes only stream connections and the second endpoint does not
// exist: the two datagram tries fail and the third, stream to the first
// endpoint, is used.
TEST_F(ToolRun, StreamOnlyEndpoint) {
  MessageCollector syslog("unix", syslog_);
  ASSERT_EQ(syslog.error(), "");
  SKIP_WITHOUT_ISOLATION(RunTool({"x"}));
  std::vector<std::string> lines = syslog.Drain();
  ASSERT_EQ(lines.size(), 1u);
  ExpectMessage(lines[0], kSyslogPrefix, "vm", {});
}

TEST_F(ToolRun, NoEndpointStillTouchesMarker) {
  SKIP_WITHOUT_ISOLATION(RunTool({"x"}));
  struct stat st;
  ASSERT_EQ(::lstat(marker_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // Nothing more that day, even once an endpoint appears.
  MessageCollector syslog("unixgram", syslog_);
  SKIP_WITHOUT_ISOLATION(RunTool({"x"}));
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{});
}

// ---- The marker, run by run ----

struct MarkerCase {
  std::string name;
  std::optional<hours> age;  // marker modified this long ago; none: absent
  bool unhashed;
  std::optional<mode_t> umask;
  bool sent;
  std::string after;  // "kept", "touched", "missing"
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class MarkerRun : public ToolRun, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerRun, Table) {
  const MarkerCase& c = GetParam();
  MessageCollector syslog("unixgram", syslog_);
  if (c.age) {
    ASSERT_EQ(::mkdir(markers_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(marker_dir_.c_str(), 0700), 0);
    ASSERT_EQ(::close(::open(marker_.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    const int64_t when =
        NowNanos() -
        std::chrono::duration_cast<std::chrono::nanoseconds>(*c.age).count();
    timespec times[2] = {{when / 1000000000, when % 1000000000},
                         {when / 1000000000, when % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, marker_.c_str(), times, 0), 0);
  }
  const int64_t before = MtimeNanos(marker_);
  const int64_t start = NowNanos();
  if (c.unhashed) env_["BRISKO_PROBE_LOG_UNHASHED_ARGV"] = "1";

  SKIP_WITHOUT_ISOLATION(RunTool({"z"}, "vm", c.umask));

  std::vector<std::string> lines = syslog.Drain();
  ASSERT_EQ(lines.size(), c.sent ? 1u : 0u);
  if (c.sent) {
    ExpectMessage(lines[0], kSyslogPrefix, "vm",
                  c.unhashed ? std::vector<std::string>{kProgram, "z"}
                             : std::vector<std::string>{});
  }
  if (c.after == "kept") {
    EXPECT_EQ(MtimeNanos(marker_), before);
  } else if (c.after == "touched") {
    EXPECT_GE(MtimeNanos(marker_), start - 1000000000);
  } else {
    EXPECT_FALSE(Exists(marker_));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Marker, MarkerRun,
    ::testing::Values(
        MarkerCase{"Absent", std::nullopt, false, std::nullopt, true, "touched"},
        MarkerCase{"Fresh", hours(3), false, std::nullopt, false, "kept"},
        MarkerCase{"Stale", hours(25), false, std::nullopt, true, "touched"},
        MarkerCase{"Future", hours(-3), false, std::nullopt, false, "kept"},
        MarkerCase{"UnhashedFresh", hours(3), true, std::nullopt, true, "kept"},
        MarkerCase{"UnhashedAbsent", std::nullopt, true, std::nullopt, true,
                   "touched"},
        MarkerCase{"Umask0100", std::nullopt, false, mode_t{0100}, false,
                   "missing"}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) {
      return info.param.name;
    });

TEST_F(ToolRun, Umask0100LeavesAnUnusableDirectory) {
  SKIP_WITHOUT_ISOLATION(RunTool({"x"}, "vm", mode_t{0100}));
  struct stat st;
  ASSERT_EQ(::lstat(marker_dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  MessageCollector syslog("unixgram", syslog_);
  SKIP_WITHOUT_ISOLATION(RunTool({"x"}));  // a normal umask now
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{});
}

}  // namespace
}  // namespace brisko::toollog
