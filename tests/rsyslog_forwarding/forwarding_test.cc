// Usage lines forwarded to a central collector, with two real rsyslogd
// instances on loopback:
//
//   tool --datagram--> relay rsyslogd --TCP 127.0.0.1--> collector rsyslogd
//        (imuxsock at <scratch>/log.sock)  (omfwd)       (imtcp) -> file
//
// The collector keeps only usage lines (syslog tag "ToolLogProto") and
// writes each as "<relay host> <tag><message>", so the file holds exactly
// what the tool sent, behind the name of the host that relayed it. The
// configurations are those of docs/guide.md, with a scratch directory and a
// port chosen by the collector.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net.h"
#include "testing/process/process.h"

namespace {

namespace tp = brisko::testing_process;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kLongWait{10000};
constexpr milliseconds kPoll{10};
constexpr char kHostName[] = "relay-host-7";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// WaitFor(done) polls `done` until it holds or kLongWait has passed.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = Clock::now() + kLongWait;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

std::string Rsyslogd() {
  for (const char* path : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

class Forwarding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rsyslogd_ = Rsyslogd();
    if (rsyslogd_.empty()) return;  // each case skips
    dir_ = tp::ScratchDirectory("brisko-forward");
    ::mkdir((dir_ + "/collector").c_str(), 0700);
    ::mkdir((dir_ + "/relay").c_str(), 0700);

    // The collector: TCP on loopback, on a port of its own choice, which it
    // writes to collector.port once it listens.
    WriteFile(dir_ + "/collector.conf",
              "global(workDirectory=\"" + dir_ + "/collector\")\n"
              "module(load=\"imtcp\")\n"
              "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"0\"\n"
              "      listenPortFileName=\"" + dir_ + "/collector.port\")\n"
              "template(name=\"usage\" type=\"string\"\n"
              "         string=\"%hostname% %syslogtag%%msg%\\n\")\n"
              "if $syslogtag == \"ToolLogProto\" then {\n"
              "  action(type=\"omfile\" file=\"" + dir_ + "/usage.log\"\n"
              "         template=\"usage\")\n"
              "}\n");
    collector_ = Start("collector");
    if (!failure_.empty()) return;
    std::string port;
    if (!WaitFor([&] {
          port = ReadFile(dir_ + "/collector.port");
          while (!port.empty() && port.back() == '\n') port.pop_back();
          return !port.empty();
        })) {
      failure_ = "the collector wrote no port: " + collector_.err();
      return;
    }

    // The relay: the socket that tools write to, everything forwarded.
    WriteFile(dir_ + "/relay.conf",
              "global(workDirectory=\"" + dir_ + "/relay\")\n"
              "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
              "input(type=\"imuxsock\" Socket=\"" + dir_ + "/log.sock\")\n"
              "*.* action(type=\"omfwd\" target=\"127.0.0.1\" port=\"" + port +
              "\" protocol=\"tcp\")\n");
    relay_ = Start("relay");
    if (!failure_.empty()) return;
    if (!WaitFor([] { return IsSocket(dir_ + "/log.sock"); })) {
      failure_ = "the relay did not open its socket: " + relay_.err();
    }
  }

  static void TearDownTestSuite() {
    if (relay_.running()) relay_.Stop(SIGTERM, kLongWait);
    if (collector_.running()) collector_.Stop(SIGTERM, kLongWait);
    if (!dir_.empty()) tp::RemoveTree(dir_);
  }

  // Start(name) runs rsyslogd in the foreground with <name>.conf.
  static tp::Process Start(const std::string& name) {
    tp::Options options;
    options.isolate = false;
    tp::Process p = tp::Start(
        rsyslogd_, {rsyslogd_, "-n", "-f", dir_ + "/" + name + ".conf", "-i",
                    dir_ + "/" + name + ".pid"},
        options);
    if (!p.error().empty()) failure_ = name + ": " + p.error();
    return p;
  }

  void SetUp() override {
    if (rsyslogd_.empty()) {
      GTEST_SKIP() << "rsyslogd is not installed (Debian package rsyslog)";
    }
    ASSERT_EQ(failure_, "");
  }

  // RunTool(env, args) runs forwarding_tool isolated (private /tmp, so no
  // marker of an earlier run; host name kHostName), pointed at the relay.
  static tp::Result RunTool(std::vector<std::string> env,
                            const std::vector<std::string>& args) {
    tp::Options options;
    options.host_name = kHostName;
    env.push_back("BRISKO_TEST_SYSLOG_SOCKET=" + dir_ + "/log.sock");
    options.env = env;
    std::vector<std::string> argv = {"./forwarding_tool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tp::Run(
        tp::BuildPath("tests/rsyslog_forwarding/forwarding_tool"), argv,
        options);
  }

  // Collected(count) is the collector's file once it has `count` lines
  // (or after kLongWait, whatever it has).
  static std::vector<std::string> Collected(size_t count) {
    std::vector<std::string> lines;
    WaitFor([&] {
      lines = Lines(ReadFile(dir_ + "/usage.log"));
      return lines.size() >= count;
    });
    return lines;
  }

  static std::string rsyslogd_;
  static std::string dir_;
  static std::string failure_;
  static tp::Process collector_;
  static tp::Process relay_;
};

std::string Forwarding::rsyslogd_;
std::string Forwarding::dir_;
std::string Forwarding::failure_;
tp::Process Forwarding::collector_;
tp::Process Forwarding::relay_;

TEST_F(Forwarding, ToolRunsEndUpAtTheCollector) {
  // Something else that the relay forwards, sent first: the collector
  // keeps only usage lines.
  {
    auto [conn, err] =
        brisko::platform::net::DialUnix("unixgram", dir_ + "/log.sock");
    ASSERT_FALSE(err) << err.message();
    ASSERT_FALSE(conn.Write("<14>cron: not a usage line").second);
  }

  tp::Result plain = RunTool({}, {"-a", "x"});
  if (!plain.isolation_error.empty()) GTEST_SKIP() << plain.isolation_error;
  EXPECT_EQ(plain.out, "GOT value for -a x\n");
  EXPECT_EQ(plain.status, 0);
  std::vector<std::string> lines = Collected(1);

  tp::Result with_argv =
      RunTool({"BRISKO_TEST_LOG_UNHASHED_ARGV=1"}, {"-a", "y z"});
  EXPECT_EQ(with_argv.status, 0);
  lines = Collected(2);

  // "<relay host> ToolLogProto tarrow_tag=pindle_initbrisko " and the usage
  // message of the run; the second run's ends with its command line.
  const std::string head =
      std::string("[^ ]+ ToolLogProto tarrow_tag=pindle_initbrisko ") +
      "host_name: \"" + kHostName + "\" language: \"cpp\" log_timestamp: [0-9]+ "
      "uid: -?[0-9]+ log_path: \"" BRISKO_TEST_EXPECTED_LABEL "\" "
      "build_timestamp: -?[0-9]+ version: \"-?[0-9]+\" logger: \"syslog_cpp\" ";
  ASSERT_EQ(lines.size(), 2u) << ReadFile(dir_ + "/usage.log");
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(head))) << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(head + "argv: \"./forwarding_tool\" argv: \"-a\" "
                                  "argv: \"y z\"")))
      << lines[1];
}

}  // namespace
