// Running a program as a black box, for integration tests.
//
//   brisko::testing_process::Result r =
//       brisko::testing_process::Run(ToolPath(), {"./basic_tool", "-a", "x"});
//   EXPECT_EQ(r.out, "GOT value for -a x\n");
//   EXPECT_EQ(r.status, 0);
//
// The argument vector is passed exactly as given, argv[0] included (an empty
// vector starts the program with argc 0). Standard output and standard error
// are collected separately; a program still running after the time limit is
// killed and reported as timed out.
//
// Isolation. Every tool built on the base library delivers a usage record in
// the background: it may create a marker directory under /tmp and write to
// the syslog sockets /dev/log and /var/run/syslog. So that a test run never
// reads or changes those of the user who runs the tests, a child is started
// isolated unless the test opts out (Options::isolate): in new mount and UTS
// namespaces, with
//   - a private, empty tmpfs on /tmp (gone when the child ends),
//   - /dev/null bind-mounted over /dev/log and /var/run/syslog (the
//     paths of Options::hidden_paths) where they exist, so that connecting
//     to them fails,
//   - the host name Options::host_name, when one is given.
// Nothing else changes: the rest of the file system (/var/tmp, the build
// tree) and the network (abstract Unix socket names included) are shared
// with the test. As root the namespaces are made directly; otherwise a user
// namespace that maps the user to itself is made first. When isolation
// cannot be had, the program is not started: Result::isolation_error says
// why, so that a test can skip with that message.
//
//   Options options;
//   options.host_name = "node7.usage-logging.internal";
//   Result r = Run(tool, argv, options);
//   if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
#ifndef BRISKO_TESTING_PROCESS_PROCESS_H_
#define BRISKO_TESTING_PROCESS_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brisko::testing_process {

struct Options {
  // Extra environment entries ("NAME=value") added to the test's own.
  std::vector<std::string> env;
  // Working directory of the child; empty keeps the test's.
  std::string directory;
  std::chrono::milliseconds time_limit{30000};
  // Run the child isolated (see above). On by default.
  bool isolate = true;
  // The paths an isolated child finds /dev/null at, where they exist.
  std::vector<std::string> hidden_paths = {"/dev/log", "/var/run/syslog"};
  // The host name the isolated child sees; empty keeps the machine's.
  std::string host_name;
  // The child's file-creation mask; none keeps the test's.
  std::optional<mode_t> umask;
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;        // the ending signal, or 0
  bool timed_out = false;
  // Why the child could not be isolated (it was then never started), or
  // could not be started at all; empty when it ran.
  std::string isolation_error;
};

// Run(path, argv, options) starts `path` with `argv` and waits for it.
Result Run(const std::string& path, const std::vector<std::string>& argv,
           const Options& options = Options());

// A program started with Start that runs beside the test, such as a
// daemon. Its output is collected as it comes. Move-only; a Process that is
// still running when destroyed is killed and waited for.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // running(): started and not yet ended by Stop or Wait.
  bool running() const { return pid_ > 0; }
  // error(): why Start failed (isolation included); empty when it started.
  const std::string& error() const { return result_.isolation_error; }
  pid_t pid() const { return pid_; }

  // WaitForOutput(text, limit) reads the program's standard output and
  // standard error until `text` has appeared in either, the program has
  // closed both, or `limit` has passed. Returns whether `text` appeared.
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds limit);

  // Stop(signal, limit) sends `signal`, collects the rest of the output and
  // waits for the program to end; after `limit` it is killed (and reported
  // as timed out). Returns the whole output and how it ended.
  Result Stop(int signal, std::chrono::milliseconds limit);

  // Output so far.
  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }

 private:
  friend Result Run(const std::string& path,
                    const std::vector<std::string>& argv,
                    const Options& options);
  friend Process Start(const std::string& path,
                       const std::vector<std::string>& argv,
                       const Options& options);
  // Reads what is ready within `wait`; false once both pipes are closed.
  bool Pump(std::chrono::milliseconds wait);
  void CloseFds();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  Result result_;
};

// Start(path, argv, options) starts `path` like Run but returns at once.
// options.time_limit plays no part: the test ends the program with Stop.
Process Start(const std::string& path, const std::vector<std::string>& argv,
              const Options& options = Options());

// BuildPath(relative) is the path of a built file under the build tree, from
// the BRISKO_BUILD_DIR environment variable that the test registration sets.
std::string BuildPath(const std::string& relative);

// ScratchDirectory(prefix) makes a new, empty directory for one test, under
// /var/tmp so that isolated children see it (and short enough for a Unix
// socket path inside it), and returns its path. The test removes it with
// RemoveTree. Aborts the test program when no directory can be made.
std::string ScratchDirectory(const std::string& prefix);

// RemoveTree(path) removes `path` and everything below it, without
// following symbolic links. Failures are ignored.
void RemoveTree(const std::string& path);

}  // namespace brisko::testing_process

#endif  // BRISKO_TESTING_PROCESS_PROCESS_H_
