// Usage delivery on real sockets and files, step by step on the test's own
// thread. Marker directories live in a scratch directory (never in /tmp),
// and the syslog endpoints and daemon address point at the test's own
// listeners.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/securityhook/securityhook.h"
#include "base/toollog/internal.h"
#include "base/toollog/testdata/delivery_testing.h"
#include "base/toollog/toollog.h"
#include "platform/argv/argv.h"
#include "platform/file/file.h"
#include "platform/net/net.h"
#include "testing/process/process.h"

#if !defined(BRISKO_USAGE_HOST_SUFFIX_1) || \
    !defined(BRISKO_USAGE_HOST_SUFFIX_2) ||  \
    !defined(BRISKO_USAGE_DAEMON_ADDRESS) || \
    !defined(BRISKO_SYSLOG_ENDPOINT_LIST)
#error "the test is built with the configured defaults of the settings"
#endif

namespace brisko::toollog {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::system_clock;
using testing::MessageCollector;
using testing::NeverReadingDaemon;
using testing_process::RemoveTree;
using testing_process::ScratchDirectory;

// The label every Record() carries as LogPath; markerFileName() turns each "/" and "." into "_",
// so "//tools/probe:probe.tool" gives kMarkerName, "__tools_probe:probe_tool".
constexpr char kLabel[] = "//tools/probe:probe.tool";
constexpr char kMarkerName[] = "__tools_probe:probe_tool";
// SyslogLine() puts this in front of Message(); every line a syslog listener gets is expected to
// start with it.
constexpr char kSyslogPrefix[] = "<38>ToolLogProto tarrow_tag=pindle_initbrisko ";

// ---- Small file helpers ----

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat st;
  // lstat reports a symlink as itself rather than its target, and any failure, a missing path
  // included, gives nullopt, which the tests read as "does not exist".
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Nanoseconds since the epoch, e.g. 1700000000 s and 5 ns give 1700000000000000005; -1 for a
// missing path, so a marker absent both before and after a call compares equal.
int64_t MtimeNanos(const std::string& path) {
  auto st = StatOf(path);
  if (!st) return -1;
  return int64_t{st->st_mtim.tv_sec} * 1000000000 + st->st_mtim.tv_nsec;
}

int64_t ToNanos(system_clock::time_point t) {
  // Same scale as MtimeNanos(), so a clock reading and a file time compare directly.
  return std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
}

void SetMtime(const std::string& path, int64_t nanos) {
  timespec times[2];
  // Splits the count into whole seconds and the remainder, e.g. 1700000000123456789 gives tv_sec
  // 1700000000 and tv_nsec 123456789; access and modification times get the same value.
  times[0].tv_sec = static_cast<time_t>(nanos / 1000000000);
  times[0].tv_nsec = static_cast<long>(nanos % 1000000000);
  times[1] = times[0];
  // AT_SYMLINK_NOFOLLOW sets the times of a symlink itself; a failed ASSERT only returns from this
  // helper, so callers must check HasFatalFailure().
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
      << path;
}

void MakeFile(const std::string& path, mode_t mode = 0600) {
  // Without O_TRUNC an existing file keeps its contents; the mode applies only on creation and is
  // reduced by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// ---- Settings, pure functions ----

TEST(Settings, DefaultsAreTheConfiguredOnes) {
  EXPECT_EQ(tivvyHostSuffixes[0], BRISKO_USAGE_HOST_SUFFIX_1);
  EXPECT_EQ(tivvyHostSuffixes[1], BRISKO_USAGE_HOST_SUFFIX_2);
  EXPECT_EQ(tivvyAddress, BRISKO_USAGE_DAEMON_ADDRESS);
  // The macro expands to a comma-separated list, so it can only be compared inside braces.
  const std::vector<std::string_view> endpoints = {BRISKO_SYSLOG_ENDPOINT_LIST};
  EXPECT_EQ(std::vector<std::string_view>(syslogEndpoints.begin(),
                                          syslogEndpoints.end()),
            endpoints);
  EXPECT_EQ(writeTimeout, std::chrono::seconds(1));
  EXPECT_FALSE(LogUnhashedArgv);
  // The fixture moves the root into its scratch directory through SetMarkerRootForTest, so no test
  // writes here.
  EXPECT_EQ(internal::kMarkerRoot, "/tmp");
}

TEST(Settings, HostSuffixMatch) {
  // tivvyHostSuffixes is a global other tests read; it is restored at the end, and EXPECT failures
  // do not stop the test before that.
  const auto saved = tivvyHostSuffixes;
  tivvyHostSuffixes = {".usage-logging.internal", ".usage-logging.home.arpa"};
  struct Case {
    std::string_view host;
    bool match;
  } cases[] = {
      {"build7.usage-logging.internal", true},
      {"build7.usage-logging.home.arpa", true},
      {".usage-logging.internal", true},
      {"usage-logging.internal", false},  // shorter than the suffix
      {"internal", false},
      {"", false},
      {"build7.USAGE-LOGGING.internal", false},  // case differs
      {"build7.usage-logging.Internal", false},
      {"build7.usage-logging.internal.", false},
      {"build7.usage-logging.internalx", false},
      {"build7-usage-logging.internal", false},
      {"vm", false},
  };
  // A match is a byte comparison of the host's end: "usage-logging.internal" is one byte shorter
  // than ".usage-logging.internal", and a trailing "." or different case breaks it.
  for (const Case& c : cases) {
    EXPECT_EQ(internal::hasDaemonSuffix(c.host), c.match) << c.host;
  }
  tivvyHostSuffixes = saved;
}

TEST(Marker, FileNameFromLabel) {
  struct Case {
    std::string_view label;
    std::string_view name;
  } cases[] = {
      {"//a.b/c:d.e", "__a_b_c:d_e"},
      {"//tools/basic_tool:basic_tool", "__tools_basic_tool:basic_tool"},
      {"unknown", "unknown"},
      {"..", "__"},
      {"a/b.c/d:e f", "a_b_c_d:e f"},
      {"", ""},
  };
  // Only "/" and "." change; ":" and spaces stay, and an empty label gives an empty name.
  for (const Case& c : cases) {
    EXPECT_EQ(internal::markerFileName(c.label), c.name) << c.label;
  }
}

TEST(Marker, DirectoryName) {
  // The uid is written unsigned in decimal, so 4294967294 appears in full, with no sign.
  EXPECT_EQ(internal::markerDirectory("/tmp", 1000),
            "/tmp/initbrisko_syslog_dir.1000");
  EXPECT_EQ(internal::markerDirectory("/tmp", 0), "/tmp/initbrisko_syslog_dir.0");
  EXPECT_EQ(internal::markerDirectory("/x/y", 4294967294u),
            "/x/y/initbrisko_syslog_dir.4294967294");
}

// ---- The fixture: a scratch directory, the test's own endpoints ----

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    // root_ under the scratch directory is not created here, so every test starts in the "no
    // marker directory" state.
    dir_ = ScratchDirectory("brisko-delivery");
    root_ = dir_ + "/root";
    // Must come before any delivery call, so shouldLog() and logUsage() work inside the scratch
    // directory.
    internal::SetMarkerRootForTest(root_);
    // Built with the same functions as the code under test, so tests can compare exact paths.
    marker_dir_ = internal::markerDirectory(root_, ::getuid());
    marker_ = marker_dir_ + "/" + kMarkerName;
    // The globals are replaced for each test and restored in TearDown.
    saved_suffixes_ = tivvyHostSuffixes;
    saved_address_ = tivvyAddress;
    saved_endpoints_ = syslogEndpoints;
    tivvyHostSuffixes = {".usage-logging.internal", ".usage-logging.home.arpa"};
    // A name unique to this test keeps parallel runs from reaching each other's listeners;
    // bind_raw drops its first byte.
    address_ = testing::UniqueAbstractName("tivvy");
    tivvyAddress = address_;
    endpoint_paths_ = {dir_ + "/log", dir_ + "/syslog"};
    // endpoints_ holds views into endpoint_paths_ and syslogEndpoints views endpoints_, so both
    // vectors must outlive, and not be rebuilt behind, the global.
    endpoints_ = {endpoint_paths_[0], endpoint_paths_[1]};
    syslogEndpoints = endpoints_;
    // Reset because several tests turn it on and the global outlives them.
    LogUnhashedArgv = false;
  }

  void TearDown() override {
    tivvyHostSuffixes = saved_suffixes_;
    tivvyAddress = saved_address_;
    syslogEndpoints = saved_endpoints_;
    LogUnhashedArgv = false;
    // Removes the marker root, the socket files and everything else the test made.
    RemoveTree(dir_);
  }

  // A record of a run on `host`.
  static Log Record(std::string host = "vm") {
    // Fixed fields make Message() output the same on every run; the argument with a space and the
    // one with a quote go through its formatting.
    Log t;
    t.HostName = std::move(host);
    t.Language = "cpp";
    t.Argv = {"./probe", "-a", "x y", "q\"uote"};
    t.LogTimestamp = 1700000000;
    t.Uid = static_cast<int32_t>(::getuid());
    t.LogPath = kLabel;
    t.BuildTimestamp = 1690000000;
    t.Version = "42";
    return t;
  }

  static std::string SyslogLine(const Log& t, bool withArgs) {
    // withArgs follows LogUnhashedArgv, as the tests pass it: arguments appear only when that flag
    // is on.
    return kSyslogPrefix + Message(t, withArgs);
  }

  void MakeMarkerDir(mode_t mode = 0700) {
    // Fails if the root already exists, so it can be called once per test.
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(marker_dir_.c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask and cannot be relied on to set sticky or setgid bits;
    // chmod afterwards sets exactly `mode`, e.g. 01700.
    ASSERT_EQ(::chmod(marker_dir_.c_str(), mode), 0);
  }

  void MakeMarker(system_clock::time_point modified) {
    MakeMarkerDir();
    // The marker is an empty file; only its modification time matters to the check.
    MakeFile(marker_);
    SetMtime(marker_, ToNanos(modified));
  }

  std::string dir_, root_, marker_dir_, marker_, address_;
  std::vector<std::string> endpoint_paths_;
  std::vector<std::string_view> endpoints_;
  // These keep views of the globals' previous contents for TearDown.
  std::array<std::string_view, 2> saved_suffixes_;
  std::string_view saved_address_;
  std::span<const std::string_view> saved_endpoints_;
};

// ---- shouldLog: the once-a-day check ----

class ShouldLog;

// One row of the shouldLog() table: how to prepare the directory, and whether the line is then
// due.
struct CheckCase {
  std::string name;
  // Prepares the marker directory and file; `t` is the test's fixture.
  std::function<void(ShouldLog& t)> setup;
  bool due;
  // For rows that change file ownership, which needs privilege.
  bool needs_root = false;
};

// Makes gtest print the row's name instead of the raw bytes of a struct holding a std::function.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Re-exports protected helpers so the setup lambdas, which are not members, can call them.
class ShouldLog : public Delivery,
                  public ::testing::WithParamInterface<CheckCase> {
 public:
  using Delivery::MakeMarker;
  using Delivery::MakeMarkerDir;
  const std::string& marker_dir() const { return marker_dir_; }
  const std::string& root() const { return root_; }
};

TEST_P(ShouldLog, Table) {
  const CheckCase& c = GetParam();
  // Giving a directory to another owner with chown fails without privilege.
  if (c.needs_root && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the marker directory another owner";
  }
  c.setup(*this);
  // An ASSERT inside a setup lambda only leaves the lambda; this stops the test too.
  if (HasFatalFailure()) return;
  // -1 when there is no marker, so the last check also proves that none was created.
  const int64_t before = MtimeNanos(marker_);

  auto [due, doneMarker] = internal::shouldLog(kLabel, root_);

  EXPECT_EQ(due, c.due);
  // When not due, the marker path is empty, so a later touch does nothing.
  EXPECT_EQ(doneMarker, c.due ? marker_ : "");
  EXPECT_EQ(MtimeNanos(marker_), before) << "the check never touches the marker";
}

// Read once at static initialization; only WindowBoundary uses it.
const system_clock::time_point kNow = system_clock::now();

INSTANTIATE_TEST_SUITE_P(
    Marker, ShouldLog,
    ::testing::Values(
        CheckCase{"NoDirectory", [](ShouldLog&) {}, true},
        CheckCase{"Absent", [](ShouldLog& t) { t.MakeMarkerDir(); }, true},
        CheckCase{"Fresh",
                  [](ShouldLog& t) {
                    // One hour old is within the 24-hour window: not due.
                    t.MakeMarker(system_clock::now() - hours(1));
                  },
                  false},
        CheckCase{"AlmostStale",
                  [](ShouldLog& t) {
                    // 23 h 59 min old is still fresh.
                    t.MakeMarker(system_clock::now() - hours(24) +
                                 std::chrono::minutes(1));
                  },
                  false},
        CheckCase{"Stale",
                  [](ShouldLog& t) {
                    // 25 hours old is stale. Both rows above with no marker file, with or without
                    // a directory, are due.
                    t.MakeMarker(system_clock::now() - hours(25));
                  },
                  true},
        CheckCase{"ExactlyADayAgo",
                  [](ShouldLog& t) {
                    // By the time shouldLog() reads the clock, slightly more than 24 hours have
                    // passed, which is at or past the boundary, so it is due.
                    t.MakeMarker(system_clock::now() - hours(24));
                  },
                  true},
        CheckCase{"Future",
                  [](ShouldLog& t) {
                    // A modification time ahead of now counts as fresh, however far ahead.
                    t.MakeMarker(system_clock::now() + hours(1));
                  },
                  false},
        CheckCase{"FarFuture",
                  [](ShouldLog& t) {
                    // A year ahead still keeps the line quiet.
                    t.MakeMarker(system_clock::now() + hours(24 * 365));
                  },
                  false},
        CheckCase{"DirectoryMode0755",
                  [](ShouldLog& t) { t.MakeMarkerDir(0755); }, false},
        CheckCase{"DirectoryMode0750",
                  [](ShouldLog& t) { t.MakeMarkerDir(0750); }, false},
        CheckCase{"DirectoryMode0600",
                  [](ShouldLog& t) { t.MakeMarkerDir(0600); }, false},
        CheckCase{"DirectorySticky",
                  [](ShouldLog& t) { t.MakeMarkerDir(01700); }, true},
        CheckCase{"DirectorySetgid",
                  [](ShouldLog& t) { t.MakeMarkerDir(02700); }, true},
        CheckCase{"DirectoryOfAnotherUser",
                  [](ShouldLog& t) {
                    // The sticky and setgid rows above pass while 0755, 0750 and 0600 fail, so
                    // only the permission bits must equal 0700; here only the owner differs.
                    t.MakeMarkerDir();
                    ASSERT_EQ(::chown(t.marker_dir().c_str(), 65534, 65534), 0);
                  },
                  false, /*needs_root=*/true},
        CheckCase{"SymlinkToGoodDirectory",
                  [](ShouldLog& t) {
                    ASSERT_EQ(::mkdir(t.root().c_str(), 0755), 0);
                    const std::string real = t.root() + "/real";
                    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
                    // The directory's path is a symlink; even one pointing at a private 0700
                    // directory is refused.
                    ASSERT_EQ(::symlink(real.c_str(), t.marker_dir().c_str()), 0);
                  },
                  false},
        CheckCase{"FileInTheWay",
                  [](ShouldLog& t) {
                    ASSERT_EQ(::mkdir(t.root().c_str(), 0755), 0);
                    // A regular file where the marker directory belongs is refused, not replaced.
                    MakeFile(t.marker_dir());
                  },
                  false},
        CheckCase{"RootIsAFile",
                  [](ShouldLog& t) { MakeFile(t.root()); }, false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
      // Case names become test-name suffixes, so each must be unique and use only letters, digits
      // and underscores.
      return info.param.name;
    });

TEST_F(Delivery, NewMarkerDirectoryIsPrivate) {
  // With no directory, the check creates it and reports due.
  auto [due, doneMarker] = internal::shouldLog(kLabel, root_);
  EXPECT_TRUE(due);
  auto st = StatOf(marker_dir_);
  ASSERT_TRUE(st);
  EXPECT_TRUE(S_ISDIR(st->st_mode));
  // The 07777 mask keeps the special bits in the comparison, so none may be set.
  EXPECT_EQ(st->st_mode & 07777, 0700u);
  EXPECT_EQ(st->st_uid, ::getuid());
  EXPECT_FALSE(StatOf(marker_)) << "the check creates no marker";
}

// A file-creation mask that clears an owner bit gives a marker directory
// that the check refuses, then and on every later run.
TEST_F(Delivery, UmaskClearingOwnerBitsSilencesSyslog) {
  // Clearing owner execute turns the requested 0700 into 0700 & ~0100 = 0600, a mode the check
  // refuses.
  const mode_t saved = ::umask(0100);
  auto [due, doneMarker] = internal::shouldLog(kLabel, root_);
  ::umask(saved);
  EXPECT_FALSE(due);
  EXPECT_EQ(doneMarker, "");
  auto st = StatOf(marker_dir_);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->st_mode & 0777, 0600u);
  // The existing 0600 directory is refused again and never repaired.
  EXPECT_FALSE(internal::shouldLog(kLabel, root_).first);
}

// The 24-hour window to the nanosecond: modified exactly 24 hours before
// now is stale; a nanosecond later is fresh.
TEST_F(Delivery, WindowBoundary) {
  MakeMarker(kNow);
  // Reads back the time the filesystem stored, since it may round what was set.
  const int64_t modified = MtimeNanos(marker_);
  // duration_cast truncates if system_clock is coarser than nanoseconds.
  const system_clock::time_point at(std::chrono::duration_cast<system_clock::duration>(
      nanoseconds(modified)));
  // Exactly 24 hours after the stored time the marker is stale.
  EXPECT_TRUE(internal::shouldLogAt(kLabel, root_, at + hours(24)).first);
  // One nanosecond earlier it is still fresh.
  EXPECT_FALSE(
      internal::shouldLogAt(kLabel, root_, at + hours(24) - nanoseconds(1)).first);
  EXPECT_FALSE(internal::shouldLogAt(kLabel, root_, at).first);
  // A clock behind the marker's time gives fresh, as in the Future row.
  EXPECT_FALSE(internal::shouldLogAt(kLabel, root_, at - hours(1)).first);
}

// ---- The marker touch ----

TEST_F(Delivery, TouchCreatesPrivateEmptyMarker) {
  MakeMarkerDir();
  // Umask 0 shows that the 0600 comes from touchMarker's own mode, not from the mask.
  const mode_t saved = ::umask(0);
  internal::touchMarker(marker_);
  ::umask(saved);
  auto st = StatOf(marker_);
  ASSERT_TRUE(st);
  EXPECT_TRUE(S_ISREG(st->st_mode));
  EXPECT_EQ(st->st_mode & 07777, 0600u);
  EXPECT_EQ(st->st_size, 0);
}

TEST_F(Delivery, TouchTruncatesAndRenewsStaleMarker) {
  MakeMarkerDir();
  { std::ofstream(marker_) << "old\n"; }
  // Four bytes, "old\n", so a truncation can be seen.
  ASSERT_EQ(StatOf(marker_)->st_size, 4);
  SetMtime(marker_, ToNanos(system_clock::now() - hours(48)));
  // One second of slack for filesystem timestamp granularity.
  const int64_t before = ToNanos(system_clock::now()) - 1000000000;
  internal::touchMarker(marker_);
  auto st = StatOf(marker_);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->st_size, 0);
  EXPECT_GE(MtimeNanos(marker_), before);
  // After the touch the check sees a fresh marker.
  EXPECT_FALSE(internal::shouldLog(kLabel, root_).first);
}

TEST_F(Delivery, TouchOfNothingDoesNothing) {
  MakeMarkerDir();
  internal::touchMarker("");
  // A parent directory that does not exist is not created; the failed open is ignored.
  internal::touchMarker(marker_dir_ + "/missing/marker");
  EXPECT_FALSE(StatOf(marker_));
  EXPECT_FALSE(StatOf(marker_dir_ + "/missing"));
}

// A custom file hook sees the marker open like any other open; when it
// refuses, the marker is silently not made.
struct HookCall {
  // The values the file layer passes to the hook, stored per call; only the count of args is kept.
  int perm;
  std::string path;
  int64_t op;
  size_t args;
};
std::vector<HookCall>& HookCalls() {
  // Allocated on the heap and never freed, so it exists at every hook call and is never destroyed
  // at exit.
  static auto* const calls = new std::vector<HookCall>();
  return *calls;
}
// Records each call, then refuses every file check with a non-empty error.
Error RefuseAll(int perm, std::string_view path, int64_t op,
                std::span<const std::string> args) {
  HookCalls().push_back({perm, std::string(path), op, args.size()});
  return Error::New("not today");
}

// Installs RefuseAll for its lifetime; the destructor stores an empty std::any, which removes the
// hook.
class RefusingHook {
 public:
  RefusingHook() {
    // Cleared first, so HookCalls() holds only the calls made while this hook is in place.
    HookCalls().clear();
    securityhook::internal::InitModule();
    securityhook::internal::StoreFileHook(
        securityhook::FileCheckHook(&RefuseAll));
  }
  ~RefusingHook() { securityhook::internal::StoreFileHook(std::any()); }
};

TEST_F(Delivery, RefusedMarkerOpenIsSilent) {
  MakeMarkerDir();
  {
    // The scope ends before the checks, so StatOf runs with no hook installed.
    RefusingHook hook;
    internal::touchMarker(marker_);
  }
  EXPECT_FALSE(StatOf(marker_));
  // Exactly one call: touchMarker opens once and does not retry after a refusal.
  ASSERT_EQ(HookCalls().size(), 1u);
  EXPECT_EQ(HookCalls()[0].perm, 2);
  EXPECT_EQ(HookCalls()[0].path, marker_);
  EXPECT_EQ(HookCalls()[0].op, 2);
  EXPECT_EQ(HookCalls()[0].args, 0u);
}

// ---- openSyslog: six tries in order ----

int SocketType(int fd) {
  // Stays -1 if getsockopt fails.
  int type = -1;
  socklen_t length = sizeof type;
  ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
  return type;
}

std::string PeerPath(int fd) {
  sockaddr_un address = {};
  socklen_t length = sizeof address;
  // For a connected socket this is the listener's path; an empty string if there is none.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "";
  }
  return address.sun_path;
}

TEST_F(Delivery, OpenSyslogTriesKindsThenEndpoints) {
  struct Listen {
    std::string kind;
    // Index into endpoint_paths_.
    int endpoint;  // 0 or 1
  };
  struct Case {
    std::string name;
    std::vector<Listen> listeners;
    int type;      // expected socket type; 0 for none
    int endpoint;  // expected endpoint
  } cases[] = {
      {"DatagramFirst", {{"unixgram", 0}}, SOCK_DGRAM, 0},
      {"DatagramSecond", {{"unixgram", 1}}, SOCK_DGRAM, 1},
      {"DatagramBeforeStream", {{"unix", 0}, {"unixgram", 1}}, SOCK_DGRAM, 1},
      {"StreamOnly", {{"unix", 0}}, SOCK_STREAM, 0},
      {"StreamBeforePacket", {{"unixpacket", 0}, {"unix", 1}}, SOCK_STREAM, 1},
      {"PacketLast", {{"unixpacket", 1}}, SOCK_SEQPACKET, 1},
      {"Nothing", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<MessageCollector>> listeners;
    for (const Listen& l : c.listeners) {
      listeners.push_back(std::make_unique<MessageCollector>(
          l.kind, endpoint_paths_[l.endpoint]));
      // A listener that failed to bind would make the row meaningless.
      ASSERT_EQ(listeners.back()->error(), "");
    }
    std::optional<platform::net::Conn> conn = internal::openSyslog();
    if (c.type == 0) {
      EXPECT_FALSE(conn);
    } else {
      ASSERT_TRUE(conn);
      EXPECT_EQ(SocketType(conn->fd()), c.type);
      EXPECT_EQ(PeerPath(conn->fd()), endpoint_paths_[c.endpoint]);
      // The socket must be close-on-exec.
      EXPECT_NE(::fcntl(conn->fd(), F_GETFD) & FD_CLOEXEC, 0);
    }
    conn.reset();
    listeners.clear();
    // Closes both ends and removes the socket files, so each row starts with nothing listening at
    // either path.
    for (const std::string& path : endpoint_paths_) ::unlink(path.c_str());
  }
}

// ---- logWithTivvy ----

TEST_F(Delivery, TivvyGetsTheFullMessage) {
  MessageCollector daemon("unix", address_);
  ASSERT_EQ(daemon.error(), "");
  // logWithTivvy itself does not look at the host name; TivvyAtAPath uses "vm".
  const Log t = Record("b.usage-logging.internal");
  EXPECT_EQ(internal::logWithTivvy(t), Error());
  // The daemon gets the message with arguments whatever LogUnhashedArgv is.
  EXPECT_EQ(daemon.Drain(), std::vector<std::string>{Message(t, true)});
}

TEST_F(Delivery, TivvyAtAPath) {
  // A filesystem path works as the daemon address as well as an abstract name.
  address_ = dir_ + "/tivvy.sock";
  tivvyAddress = address_;
  MessageCollector daemon("unix", address_);
  ASSERT_EQ(daemon.error(), "");
  const Log t = Record();
  EXPECT_EQ(internal::logWithTivvy(t), Error());
  EXPECT_EQ(daemon.Drain(), std::vector<std::string>{Message(t, true)});
}

TEST_F(Delivery, TivvyNotListening) {
  // The dial error names the socket kind and the address as given.
  EXPECT_EQ(internal::logWithTivvy(Record()).message(),
            "dial unix " + address_ + ": Connection refused");
}

// The abstract address is the name's bytes alone: a listener bound with
// exactly that length is reached; one bound with the whole address
// structure (the name padded with zero bytes) is another name.
TEST_F(Delivery, TivvyAbstractAddressHasExactLength) {
  auto bind_raw = [&](bool padded) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The first byte of address_ is dropped; sun_path[0] stays zero from the zero-initialized
    // structure.
    const std::string name = address_.substr(1);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Exact length is the offset of sun_path plus the leading zero byte plus the name, e.g. 2 + 1
    // + 10 = 13 for a 10-byte name on Linux; the padded form binds the whole structure, trailing
    // zeros included, which is a different abstract name.
    socklen_t length =
        padded ? sizeof address
               : static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                        name.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  };
  int padded = bind_raw(true);
  // The padded listener has another name, so the dial is refused.
  EXPECT_EQ(internal::logWithTivvy(Record()).message(),
            "dial unix " + address_ + ": Connection refused");
  ::close(padded);
  int exact = bind_raw(false);
  // The listener bound with the exact length is reached.
  EXPECT_EQ(internal::logWithTivvy(Record()), Error());
  ::close(exact);
}

// A daemon that never reads: the write of a long message cannot finish
// and fails once the deadline has passed, short or with an error.
TEST_F(Delivery, TivvyThatNeverReads) {
  NeverReadingDaemon daemon(address_);
  ASSERT_EQ(daemon.error(), "");
  Log t = Record();
  // A 1 MiB argument makes the message larger than the socket can take while nothing reads it, so
  // the single write blocks until writeTimeout runs out.
  t.Argv.push_back(std::string(1 << 20, 'x'));
  const size_t size = Message(t, true).size();
  Error err = internal::logWithTivvy(t);
  ASSERT_TRUE(err);
  const std::string& text = err.message();
  // A timeout error names the socket kind and the address.
  const bool timed_out = text == "write unix " + address_ + ": i/o timeout";
  // A short write reports the bytes sent out of `size`; a count equal to `size` would not be a
  // short write.
  const bool short_write =
      text.starts_with("wrote only ") &&
      text.ends_with(" out of " + std::to_string(size)) &&
      text != "wrote only " + std::to_string(size) + " out of " +
                  std::to_string(size);
  EXPECT_TRUE(timed_out || short_write) << text;
}

// ---- logUsage: the syslog path and the marker ----

struct UsageCase {
  // One row of the logUsage() table, all on the syslog path, since the host "vm" matches no
  // suffix.
  std::string name;
  // Prepares the marker: "none" (no directory), "absent", "fresh",
  // "stale", "day" (exactly 24 hours ago), "future", "0755".
  std::string marker;
  // Value for LogUnhashedArgv.
  bool unhashed;
  // Whether exactly one syslog line arrives.
  bool sent;
  // What becomes of the marker: "missing", "kept" (time unchanged),
  // "touched" (modified now).
  std::string after;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class LogUsage : public Delivery,
                 public ::testing::WithParamInterface<UsageCase> {};

TEST_P(LogUsage, Table) {
  const UsageCase& c = GetParam();
  // A datagram listener on the first endpoint, the first socket openSyslog() tries.
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  ASSERT_EQ(syslog.error(), "");
  // Read once, so every marker time and the final lower bound share one reference.
  const auto now = system_clock::now();
  // "none" matches none of these, leaving no directory.
  if (c.marker == "absent") MakeMarkerDir();
  if (c.marker == "fresh") MakeMarker(now - hours(1));
  if (c.marker == "stale") MakeMarker(now - hours(30));
  // By the time logUsage runs the marker is past 24 hours old, so the line is due.
  if (c.marker == "day") MakeMarker(now - hours(24));
  if (c.marker == "future") MakeMarker(now + hours(2));
  if (c.marker == "0755") MakeMarkerDir(0755);
  // -1 when there is no marker.
  const int64_t before = MtimeNanos(marker_);
  LogUnhashedArgv = c.unhashed;
  const Log t = Record();

  internal::logUsage(t);

  std::vector<std::string> expected;
  // Arguments appear only when LogUnhashedArgv is on.
  if (c.sent) expected.push_back(SyslogLine(t, c.unhashed));
  EXPECT_EQ(syslog.Drain(), expected);
  if (c.after == "missing") {
    EXPECT_FALSE(StatOf(marker_));
  } else if (c.after == "kept") {
    EXPECT_EQ(MtimeNanos(marker_), before);
  } else {
    auto st = StatOf(marker_);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->st_mode & 0777, 0600u);
    // Touched within one second before `now` or later, allowing for timestamp granularity.
    EXPECT_GE(MtimeNanos(marker_), ToNanos(now) - 1000000000);
  }
}

// In the unhashed rows the line is sent even with a fresh marker or a bad directory, yet the
// marker is kept or stays missing: the touch uses shouldLog()'s path, which is empty when the line
// was not due.
INSTANTIATE_TEST_SUITE_P(
    Marker, LogUsage,
    ::testing::Values(
        UsageCase{"NoDirectory", "none", false, true, "touched"},
        UsageCase{"Absent", "absent", false, true, "touched"},
        UsageCase{"Fresh", "fresh", false, false, "kept"},
        UsageCase{"Stale", "stale", false, true, "touched"},
        UsageCase{"ExactlyADayAgo", "day", false, true, "touched"},
        UsageCase{"Future", "future", false, false, "kept"},
        UsageCase{"BadDirectory", "0755", false, false, "missing"},
        UsageCase{"UnhashedFresh", "fresh", true, true, "kept"},
        UsageCase{"UnhashedAbsent", "absent", true, true, "touched"},
        UsageCase{"UnhashedNoDirectory", "none", true, true, "touched"},
        UsageCase{"UnhashedBadDirectory", "0755", true, true, "missing"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) {
      // Row names become test-name suffixes.
      return info.param.name;
    });

TEST_F(Delivery, SecondRunOfTheDaySendsNothing) {
  // Datagram on the second endpoint is reached once datagram on the first fails.
  MessageCollector syslog("unixgram", endpoint_paths_[1]);
  const Log t = Record();
  internal::logUsage(t);
  // The first run left a fresh marker, so this one sends nothing.
  internal::logUsage(t);
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, false)});
}

TEST_F(Delivery, StreamOnlySyslogGetsTheLine) {
  MessageCollector syslog("unix", endpoint_paths_[0]);
  ASSERT_EQ(syslog.error(), "");
  const Log t = Record();
  internal::logUsage(t);
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, false)});
  // The marker is created after a stream delivery too.
  EXPECT_TRUE(StatOf(marker_));
}

TEST_F(Delivery, PacketOnlySyslogGetsTheLine) {
  // Packet on the second endpoint is reached only after datagram and stream fail on both
  // endpoints.
  MessageCollector syslog("unixpacket", endpoint_paths_[1]);
  ASSERT_EQ(syslog.error(), "");
  const Log t = Record();
  internal::logUsage(t);
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, false)});
}

// With no syslog socket at all the marker is touched all the same, so no
// further try is made that day.
TEST_F(Delivery, NoEndpointStillTouchesMarker) {
  // openSyslog finds nothing, yet the marker is still created.
  internal::logUsage(Record());
  EXPECT_TRUE(StatOf(marker_));
  // A listener that appears later gets nothing while the marker is fresh.
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  internal::logUsage(Record());
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{});
}

TEST_F(Delivery, RefusedMarkerStillSends) {
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  const Log t = Record();
  {
    // The hook refuses the marker open on each run.
    RefusingHook hook;
    internal::logUsage(t);
    internal::logUsage(t);  // no marker, so due again
  }
  // The line is sent on both runs, since no marker is ever made.
  EXPECT_EQ(syslog.Drain(),
            (std::vector<std::string>{SyslogLine(t, false), SyslogLine(t, false)}));
  EXPECT_FALSE(StatOf(marker_));
  // One hook call per run.
  EXPECT_EQ(HookCalls().size(), 2u);
}

// ---- logUsage: the daemon path ----

TEST_F(Delivery, DaemonOnMatchingHost) {
  MessageCollector daemon("unix", address_);
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  // Each configured suffix leads to the daemon.
  for (std::string host : {"b.usage-logging.internal", "b.usage-logging.home.arpa"}) {
    const Log t = Record(host);
    internal::logUsage(t);
    internal::logUsage(t);  // every run, no once-a-day limit
    // Each run reaches the daemon, with arguments.
    EXPECT_EQ(daemon.Drain(),
              (std::vector<std::string>{Message(t, true), Message(t, true)}));
  }
  // Nothing goes to syslog while the daemon accepts the message.
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{});
  // root_ is never created, so shouldLog() was not called.
  EXPECT_FALSE(StatOf(root_)) << "no marker directory on the daemon path";
}

TEST_F(Delivery, DaemonDeliveryLeavesMarkerAlone) {
  // A stale marker, which would make syslog due.
  MakeMarker(system_clock::now() - hours(48));
  const int64_t before = MtimeNanos(marker_);
  MessageCollector daemon("unix", address_);
  internal::logUsage(Record("b.usage-logging.internal"));
  EXPECT_EQ(daemon.Drain().size(), 1u);
  // Daemon delivery does not touch the marker.
  EXPECT_EQ(MtimeNanos(marker_), before);
}

TEST_F(Delivery, DaemonNotTriedOnOtherHosts) {
  MessageCollector daemon("unix", address_);
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  // Different case, a missing leading dot, a longer tail and an empty name all miss the suffixes.
  for (std::string host : {"b.USAGE-LOGGING.internal", "usage-logging.internal",
                           "b.usage-logging.internal.example", ""}) {
    SCOPED_TRACE(host);
    const Log t = Record(host);
    // Removing the marker root makes the next run due.
    RemoveTree(root_);  // so that syslog is due each time
    internal::logUsage(t);
    EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, false)});
  }
  EXPECT_EQ(daemon.Drain(), std::vector<std::string>{});
}

TEST_F(Delivery, UnhashedArgvSkipsTheDaemon) {
  MessageCollector daemon("unix", address_);
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  // With LogUnhashedArgv on, the daemon is not tried even on a matching host.
  LogUnhashedArgv = true;
  const Log t = Record("b.usage-logging.internal");
  internal::logUsage(t);
  EXPECT_EQ(daemon.Drain(), std::vector<std::string>{});
  // The syslog line carries the arguments.
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, true)});
}

TEST_F(Delivery, NoDaemonFallsBackToSyslog) {
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  const Log t = Record("b.usage-logging.internal");
  // Nothing listens at address_, so the dial fails and syslog takes over.
  internal::logUsage(t);
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, false)});
  // The syslog path creates the marker as usual.
  EXPECT_TRUE(StatOf(marker_));
}

TEST_F(Delivery, DaemonThatNeverReadsFallsBackToSyslog) {
  NeverReadingDaemon daemon(address_);
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  Log t = Record("b.usage-logging.internal");
  t.Argv.push_back(std::string(1 << 20, 'x'));
  internal::logUsage(t);
  // Exactly one connection: the daemon is tried once, then syslog.
  EXPECT_EQ(daemon.accepted(), 1);
  // The fallback line has no arguments, since LogUnhashedArgv is off.
  EXPECT_EQ(syslog.Drain(), std::vector<std::string>{SyslogLine(t, false)});
  EXPECT_TRUE(StatOf(marker_));
}

// ---- A real syslog daemon ----

TEST_F(Delivery, RealSyslogDaemon) {
  testing::Rsyslog rsyslog;
  // Without a usable daemon the test is skipped with the reason Start gave.
  if (std::string why = rsyslog.Start(dir_); !why.empty()) GTEST_SKIP() << why;
  // Paths first, then views into them, then the global, so every view refers to the new strings.
  endpoint_paths_ = {rsyslog.socket_path()};
  endpoints_ = {endpoint_paths_[0]};
  syslogEndpoints = endpoints_;
  const Log t = Record();
  internal::logUsage(t);
  // The second run finds a fresh marker and sends nothing.
  internal::logUsage(t);
  // Lines are read only after Sync reports success.
  ASSERT_TRUE(rsyslog.Sync());
  EXPECT_EQ(rsyslog.Lines(), std::vector<std::string>{SyslogLine(t, false)});
}

// ---- Init: the start-up function ----

// Init copies the argument vector into the record and delivers it on a
// task of its own: the marker open happens off the calling thread.
std::thread::id opener;
// Records the thread that opened a file through the hook and allows the open.
Error RecordOpener(int, std::string_view, int64_t, std::span<const std::string>) {
  opener = std::this_thread::get_id();
  return Error();
}

TEST_F(Delivery, InitDeliversInTheBackground) {
  MessageCollector syslog("unixgram", endpoint_paths_[0]);
  // Turning it on makes the line due regardless of the marker and adds the arguments to it.
  LogUnhashedArgv = true;
  securityhook::internal::InitModule();
  securityhook::internal::StoreFileHook(securityhook::FileCheckHook(&RecordOpener));
  Init();
  // Required before any check, since delivery runs on another task.
  internal::WaitForDeliveryForTest();
  // The hook is removed before the shared std::thread::id is read.
  securityhook::internal::StoreFileHook(std::any());
  // The default id would mean the hook was never called.
  EXPECT_NE(opener, std::thread::id());
  EXPECT_NE(opener, std::this_thread::get_id());
  std::vector<std::string> lines = syslog.Drain();
  ASSERT_EQ(lines.size(), 1u);
  // The record built from this process's arguments, which Init is expected to send.
  Log expected = Entry(platform::Args());
  // The line's end must equal a logger field followed by the bytes the full message has beyond the
  // length of the message without arguments; only the start is checked before that, so fields such
  // as timestamps in between are not compared.
  const std::string tail =
      "logger: \"syslog_cpp\" " +
      Message(expected, true).substr(Message(expected, false).size());
  EXPECT_TRUE(lines[0].starts_with(kSyslogPrefix + std::string("host_name: ")))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(tail)) << lines[0];
  // The marker sits under the scratch root, named from the label that Entry sets.
  EXPECT_TRUE(StatOf(internal::markerDirectory(root_, ::getuid()) + "/" +
                     internal::markerFileName(expected.LogPath)));
}

}  // namespace
}  // namespace brisko::toollog
