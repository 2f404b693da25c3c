/*
 * Checks the usage record and its texts against exact expected strings. Table tests run Message
 * and syslogMessage over three records: one full of characters to escape, one with no arguments
 * and one with two. Further tables check uid narrowing and second flooring at their boundaries,
 * and Entry is checked on the live, unstamped process. The syslog tests set LogUnhashedArgv
 * through a guard that restores it afterwards.
 */
#include "base/toollog/log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace brisko::toollog {
namespace {

// A record with something to escape in every text field, a uid of -2 and
// an argument list with blanks, quotes, backslashes, tabs and line breaks.
Log EscapeRecord() {
  Log t;
  t.HostName = "host\"name\\";
  t.Language = "c\tpp";
  t.Argv = {"/bin/tool", "a b", "q\"uote", "back\\slash", "tab\there",
            "new\nline", ""};
  t.LogTimestamp = 1700000000;
  t.Uid = -2;
  t.LogPath = "//tools/x:y\n";
  t.BuildTimestamp = 86400;
  t.Version = "12\r3";
  return t;
}

// An unstamped build's record with an empty command line.
Log PlainRecord() {
  Log t;
  t.HostName = "vm";
  t.Language = "cpp";
  t.LogTimestamp = 1;
  t.Uid = 1000;
  t.LogPath = "unknown";
  t.BuildTimestamp = 0;
  t.Version = "0";
  return t;
}

// Two plain arguments a and b.
Log TwoArgsRecord() {
  Log t = PlainRecord();
  t.Argv = {"a", "b"};
  return t;
}

// Every quoted field shows its backslash escape, and the head ends in the blank after the logger
// value, so kEscapeArgs can be appended directly.
constexpr char kEscapeHead[] =
    R"(host_name: "host\"name\\" language: "c\tpp" log_timestamp: 1700000000 )"
    R"(uid: -2 log_path: "//tools/x:y\n" build_timestamp: 86400 )"
    R"(version: "12\r3" logger: "syslog_cpp" )";
// The last argument is empty, so the tail ends in two quotes with no blank after them.
constexpr char kEscapeArgs[] =
    R"(argv: "/bin/tool" argv: "a b" argv: "q\"uote" argv: "back\\slash" )"
    R"(argv: "tab\there" argv: "new\nline" argv: "")";
constexpr char kPlainHead[] =
    R"(host_name: "vm" language: "cpp" log_timestamp: 1 uid: 1000 )"
    R"(log_path: "unknown" build_timestamp: 0 version: "0" logger: "syslog_cpp" )";

struct MessageCase {
  const char* name;
  Log record;
  bool with_args;
  std::string want;
};

TEST(Message, Table) {
  // An empty Argv gives the same text with or without args, and withArgs false drops a and b, so
  // four cases share kPlainHead.
  const MessageCase cases[] = {
      {"escapes without args", EscapeRecord(), false, kEscapeHead},
      {"escapes with args", EscapeRecord(), true,
       std::string(kEscapeHead) + kEscapeArgs},
      {"empty argv without args", PlainRecord(), false, kPlainHead},
      {"empty argv with args", PlainRecord(), true, kPlainHead},
      {"a and b without args", TwoArgsRecord(), false, kPlainHead},
      {"a and b with args", TwoArgsRecord(), true,
       std::string(kPlainHead) + R"(argv: "a" argv: "b")"},
  };
  for (const MessageCase& c : cases) {
    std::string got = Message(c.record, c.with_args);
    EXPECT_EQ(got, c.want) << c.name;
    // Escaped line breaks must keep every message on one line.
    EXPECT_EQ(got.find('\n'), std::string::npos) << c.name;
  }
}

// Sets LogUnhashedArgv for one test and restores it.
class ScopedUnhashed {
 public:
  // Saves the current value before overwriting it, so the destructor puts back whatever was there
  // before.
  explicit ScopedUnhashed(bool on) : saved_(LogUnhashedArgv) { LogUnhashedArgv = on; }
  ~ScopedUnhashed() { LogUnhashedArgv = saved_; }

 private:
  bool saved_;
};

TEST(SyslogMessage, Table) {
  const std::string prefix = "<38>ToolLogProto tarrow_tag=pindle_initbrisko ";
  struct Case {
    bool unhashed;
    Log record;
    std::string want;
  };
  const Case cases[] = {
      {false, EscapeRecord(), prefix + kEscapeHead},
      {true, EscapeRecord(), prefix + kEscapeHead + kEscapeArgs},
      {false, PlainRecord(), prefix + kPlainHead},
      {true, PlainRecord(), prefix + kPlainHead},
  };
  for (const Case& c : cases) {
    // Scoped to one iteration, so each case runs with its own flag and the earlier value is back
    // after the loop.
    ScopedUnhashed unhashed(c.unhashed);
    EXPECT_EQ(internal::syslogMessage(c.record), c.want)
        << "LogUnhashedArgv " << c.unhashed;
  }
}

TEST(SyslogMessage, DefaultLeavesArgvOut) {
  EXPECT_FALSE(LogUnhashedArgv);
  EXPECT_EQ(internal::syslogMessage(EscapeRecord()).find("argv:"), std::string::npos);
}

TEST(NarrowUid, Table) {
  struct Case {
    uint64_t uid;
    int32_t want;
  };
  // 2147483648 is the first value with the top bit set, so it wraps to the smallest int32;
  // 4294967296 + 7 shows that bits above 32 are dropped.
  const Case cases[] = {
      {0, 0},
      {1000, 1000},
      {2147483647, 2147483647},
      {2147483648u, -2147483647 - 1},
      {4294967294u, -2},
      {4294967295u, -1},
      {4294967296u + 7, 7},  // only the low 32 bits count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::narrowUid(c.uid), c.want) << c.uid;
  }
}

TEST(UnixSeconds, DropsTheFraction) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  struct Case {
    milliseconds since_epoch;
    int64_t want;
  };
  // 5999 ms still gives 5, and -100 ms gives -1, since the fraction is dropped towards the past.
  const Case cases[] = {
      {milliseconds(0), 0},
      {milliseconds(5000), 5},
      {milliseconds(5900), 5},
      {milliseconds(5999), 5},
      {milliseconds(1700000000900), 1700000000},
      {milliseconds(-100), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::unixSeconds(system_clock::time_point(c.since_epoch)), c.want)
        << c.since_epoch.count() << " ms";
  }
}

// This test executable is unstamped: the build fields are the defaults.
TEST(Entry, FillsTheRecord) {
  std::vector<std::string> args = {"tool", "-a", "x y"};
  // The two whole-second readings bracket the call, so LogTimestamp must fall between them.
  int64_t before = std::time(nullptr);
  Log t = Entry(args);
  int64_t after = std::time(nullptr);

  EXPECT_EQ(t.HostName, platform::HostName().first);
  EXPECT_EQ(t.Language, "cpp");
  EXPECT_EQ(t.Argv, args);
  EXPECT_GE(t.LogTimestamp, before);
  EXPECT_LE(t.LogTimestamp, after);
  EXPECT_EQ(t.Uid, internal::narrowUid(getuid()));
  EXPECT_EQ(t.LogPath, "unknown");
  EXPECT_EQ(t.BuildTimestamp, 0);
  EXPECT_EQ(t.Version, "0");

  std::string m = Message(t, true);
  EXPECT_NE(m.find(R"( log_path: "unknown" build_timestamp: 0 version: "0" )"),
            std::string::npos)
      << m;
  // 56 is the length of the expected tail, so the message must end exactly with the logger value
  // and three argv pairs, with no trailing blank.
  EXPECT_EQ(m.substr(m.size() - 56),
            R"(logger: "syslog_cpp" argv: "tool" argv: "-a" argv: "x y")");
}

TEST(Entry, EmptyArgv) {
  Log t = Entry({});
  EXPECT_TRUE(t.Argv.empty());
  // With no arguments the argv loop adds nothing, so both texts match.
  EXPECT_EQ(Message(t, true), Message(t, false));
}

}  // namespace
}  // namespace brisko::toollog
