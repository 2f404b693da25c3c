// The test runner itself: isolation, start and stop, output collection.
#include "testing/process/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

namespace brisko::testing_process {
namespace {

using std::chrono::milliseconds;

// Options for tests that must see the real /tmp, or must run where namespaces cannot be made.
Options NotIsolated() {
  Options options;
  options.isolate = false;
  return options;
}

// Runs `script` through /bin/sh -c with argv[0] "sh", so output, status and isolation come
// straight from Run; the options default to isolated.
Result Shell(const std::string& script, const Options& options = Options()) {
  return Run("/bin/sh", {"sh", "-c", script}, options);
}

#define SKIP_WITHOUT_ISOLATION(r) \
  if (!(r).isolation_error.empty()) GTEST_SKIP() << (r).isolation_error

TEST(RunProgram, CollectsOutputAndStatus) {
  Options options;
  options.isolate = false;
  Result r = Shell("printf out; printf err >&2; exit 3", options);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
}

// The shell execs sleep, so the process Run kills after 1000 ms is the sleep itself; the "started"
// line written before the kill is still collected.
TEST(RunProgram, KillsAfterTheTimeLimit) {
  Options options;
  options.isolate = false;
  options.time_limit = milliseconds(1000);
  Result r = Shell("echo started; exec sleep 30", options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "started\n");
}

// Isolation is on by default here; an exec failure is reported through isolation_error, and status
// stays -1 rather than becoming an exit status.
TEST(RunProgram, ReportsAProgramThatCannotStart) {
  Result r = testing_process::Run("/nonexistent/program", {"program"});
  EXPECT_EQ(r.isolation_error, "exec: No such file or directory");
  EXPECT_EQ(r.status, -1);
}

// An isolated child has a /tmp of its own: what it writes there is gone,
// and it does not see the test's files.
TEST(Isolation, PrivateTmp) {
  // The pid in the name keeps concurrent runs of this test from sharing a directory.
  const std::string name = "brisko-process-test." + std::to_string(::getpid());
  const std::string outside = "/tmp/" + name;
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  // "seen" would mean the child sees the test's directory; the touched file must not show up in
  // the test's /tmp afterwards.
  Result r = Shell("ls -A /tmp; test -e " + outside + " && echo seen; "
                   "touch /tmp/inside." + name);
  ::rmdir(outside.c_str());
  // This skip comes after rmdir, so the test's directory is removed either way.
  SKIP_WITHOUT_ISOLATION(r);
  // Only a build tree that itself lives below /tmp stays visible there.
  std::string kept;
  char resolved[PATH_MAX];
  if (const char* build = std::getenv("BRISKO_BUILD_DIR");
      build != nullptr && ::realpath(build, resolved) != nullptr &&
      std::string_view(resolved).starts_with("/tmp/")) {
    // For example, BRISKO_BUILD_DIR resolving to /tmp/b1/out gives "b1/out", so kept is "b1\n",
    // the one entry ls -A may print; otherwise kept stays empty.
    std::string_view below = std::string_view(resolved).substr(5);
    kept = std::string(below.substr(0, below.find('/'))) + "\n";
  }
  EXPECT_EQ(r.out, kept);
  EXPECT_EQ(r.status, 0);
  struct stat st;
  // The file went to the child's private tmpfs, so lstat must fail here.
  EXPECT_NE(::lstat(("/tmp/inside." + name).c_str(), &st), 0);
}

TEST(Isolation, SharesEverythingElse) {
  // The directory is under /var/tmp, which an isolated child shares, so the child's write appears
  // here.
  const std::string dir = ScratchDirectory("brisko-process-test");
  Result r = Shell("echo hi > " + dir + "/file");
  SKIP_WITHOUT_ISOLATION(r);
  struct stat st;
  EXPECT_EQ(::lstat((dir + "/file").c_str(), &st), 0);
  RemoveTree(dir);
  EXPECT_NE(::lstat(dir.c_str(), &st), 0);
}

TEST(Isolation, HostNameAndUmask) {
  Options options;
  options.host_name = "node7.example.internal";
  options.umask = 0100;
  Result r = Shell("hostname; umask", options);
  SKIP_WITHOUT_ISOLATION(r);
  EXPECT_EQ(r.out, "node7.example.internal\n0100\n");
  char host[256] = {};
  // Passing sizeof host - 1 to the zeroed buffer keeps a terminating zero even if the name is cut
  // short.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_NE(std::string(host), "node7.example.internal");
}

// The hidden paths (by default /dev/log and /var/run/syslog) are /dev/null
// to the child, so a socket there cannot be reached; a path that does not
// exist is left alone.
TEST(Isolation, HidesSockets) {
  const std::string dir = ScratchDirectory("brisko-process-test");
  const std::string socket_path = dir + "/log";
  // A non-isolated bind creates a real socket file at socket_path.
  Result made = testing_process::Run("/usr/bin/python3",
                    {"python3", "-c",
                     "import socket,sys; "
                     "socket.socket(socket.AF_UNIX).bind(sys.argv[1])",
                     socket_path},
                    NotIsolated());
  ASSERT_EQ(made.status, 0) << made.err;
  Options options;
  // One path exists and one does not; the missing one must stay missing.
  options.hidden_paths = {socket_path, dir + "/missing"};
  // Inside, test -S fails and test -c succeeds, because /dev/null is a character device.
  Result r = Shell("test -S " + socket_path + " && echo socket; test -c " +
                       socket_path + " && echo device; test -e " + dir +
                       "/missing || echo missing",
                   options);
  // Run without isolation, this shows the bind mount changed nothing in the test's view.
  Result outside = Shell("test -S " + socket_path + " && echo socket",
                         NotIsolated());
  RemoveTree(dir);
  SKIP_WITHOUT_ISOLATION(r);
  EXPECT_EQ(r.out, "device\nmissing\n");
  EXPECT_EQ(outside.out, "socket\n");
}

TEST(Isolation, DefaultHiddenPaths) {
  EXPECT_EQ(Options().hidden_paths,
            (std::vector<std::string>{"/dev/log", "/var/run/syslog"}));
  EXPECT_TRUE(Options().isolate);
}

TEST(Isolation, OptOutSeesTheRealTmp) {
  const std::string name = "brisko-process-test-out." + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(("/tmp/" + name).c_str(), 0700), 0);
  Options options;
  options.isolate = false;
  Result r = Shell("test -d /tmp/" + name + " && echo seen", options);
  ::rmdir(("/tmp/" + name).c_str());
  EXPECT_EQ(r.out, "seen\n");
}

TEST(Start, WaitsForOutputAndStops) {
  // The shell execs sleep, so SIGTERM from Stop ends the program directly and is reported as the
  // ending signal.
  Process p = Start("/bin/sh", {"sh", "-c", "echo ready; exec sleep 30"});
  if (!p.error().empty()) GTEST_SKIP() << p.error();
  ASSERT_TRUE(p.running());
  EXPECT_TRUE(p.WaitForOutput("ready", milliseconds(10000)));
  // A 50 ms wait for text that never comes returns false and leaves the program running.
  EXPECT_FALSE(p.WaitForOutput("never", milliseconds(50)));
  Result r = p.Stop(SIGTERM, milliseconds(10000));
  EXPECT_FALSE(p.running());
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "ready\n");
}

TEST(Start, KillsAProgramThatIgnoresTheSignal) {
  Options options;
  options.isolate = false;
  // trap '' TERM makes the shell ignore SIGTERM, so Stop's 200 ms limit passes and it falls back
  // to SIGKILL, reported as timed out.
  Process p = Start("/bin/sh", {"sh", "-c", "trap '' TERM; echo ready; "
                                            "while :; do sleep 0.05; done"},
                    options);
  ASSERT_TRUE(p.WaitForOutput("ready", milliseconds(10000)));
  Result r = p.Stop(SIGTERM, milliseconds(200));
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
}

}  // namespace
}  // namespace brisko::testing_process
