/*
 * Runs a program as a child process for tests and captures its standard output and error through
 * pipes. It can isolate the child in new mount and UTS namespaces (and a user namespace when not
 * root), with a fresh /tmp, hidden paths and its own host name. Spawn builds the arguments,
 * environment and id maps before fork, so the child does not allocate; a close-on-exec report pipe
 * tells the parent which step failed before exec. Process drains the pipes in Pump and collects
 * the exit into a Result in Stop, and Run drives Start, Pump and Stop under a time limit.
 */
#include "testing/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// The process environment, copied into the child's environment ahead of the entries of
// options.env.
extern char** environ;

namespace brisko::testing_process {
namespace {

// What the child reports on its report pipe when a step before exec fails.
enum Step : int {
  // Steps count from 1; StepText gives "unknown step" for any other value.
  kStepUnshare = 1,
  kStepSetgroups,
  kStepUidMap,
  kStepGidMap,
  kStepPrivateMounts,
  kStepTmpfs,
  kStepHidePath,
  kStepKeepPath,
  kStepHostName,
  kStepDirectory,
  kStepExec,
};

// Sent by the child in one write: the failed step and the errno it failed with. The parent uses it
// only when all of its bytes arrive.
struct Report {
  int step;
  int error;
};

const char* StepText(int step) {
  switch (step) {
    case kStepUnshare: return "unshare of mount and UTS namespaces";
    case kStepSetgroups: return "write /proc/self/setgroups";
    case kStepUidMap: return "write /proc/self/uid_map";
    case kStepGidMap: return "write /proc/self/gid_map";
    case kStepPrivateMounts: return "make mounts private";
    case kStepTmpfs: return "mount tmpfs on /tmp";
    case kStepHidePath: return "bind /dev/null over a hidden path";
    case kStepKeepPath: return "bind a kept directory back under /tmp";
    case kStepHostName: return "sethostname";
    case kStepDirectory: return "chdir";
    case kStepExec: return "exec";
  }
  return "unknown step";
}

// Everything the child needs, made before fork: after fork in a process
// that may have threads, the child only makes system calls.
struct Prepared {
  // args and env end with a null pointer, as execve needs; env points into env_strings, so a
  // Prepared must outlive the child's execve.
  std::vector<char*> args;
  std::vector<std::string> env_strings;
  std::vector<char*> env;
  // Each map is one line "id id 1", which maps the effective id to itself.
  std::string uid_map;
  std::string gid_map;
  // Directories below /tmp that the child must still see once /tmp is a
  // fresh tmpfs (a checkout or build tree that lives there): the child
  // opens each in its new namespace before the tmpfs covers it, and binds
  // it back in place through /proc/self/fd.
  std::vector<std::string> kept;  // "/tmp/<name>", at most kMaxKept
};

// Bounds kept so that the child can hold the opened descriptors in a fixed array.
constexpr size_t kMaxKept = 8;

// KeptDirectoryOf(path): the first-level directory below /tmp that holds
// `path` ("/tmp/ci/build/x" gives "/tmp/ci"), or "" when it is not there.
std::string KeptDirectoryOf(const std::string& path) {
  // realpath resolves links and relative parts when it can; otherwise the path is compared as
  // given. Example: for "/tmp/ci/build/x", find stops at the slash after "ci", so substr gives
  // "/tmp/ci"; for "/tmp/ci" alone, find gives npos and substr takes the whole path.
  if (path.empty()) return "";
  char resolved[PATH_MAX];
  std::string absolute =
      ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
  constexpr std::string_view kTmp = "/tmp/";
  if (absolute.compare(0, kTmp.size(), kTmp) != 0) return "";
  size_t end = absolute.find('/', kTmp.size());
  return absolute.substr(0, end);
}

// Collects the first-level /tmp directories of the program, the child's directory,
// BRISKO_BUILD_DIR and the current directory, in that order. Empty results and duplicates are
// skipped, and nothing is added once kMaxKept are held.
void KeepDirectories(const std::string& program, const Options& options,
                     Prepared& prepared) {
  char cwd[PATH_MAX];
  const char* build_dir = std::getenv("BRISKO_BUILD_DIR");
  const std::string candidates[] = {
      program, options.directory, build_dir != nullptr ? build_dir : "",
      ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ""};
  for (const std::string& candidate : candidates) {
    std::string kept = KeptDirectoryOf(candidate);
    if (kept.empty() || prepared.kept.size() == kMaxKept ||
        std::find(prepared.kept.begin(), prepared.kept.end(), kept) !=
            prepared.kept.end()) {
      continue;
    }
    prepared.kept.push_back(std::move(kept));
  }
}

// Child side. Only async-signal-safe calls from here on.
[[noreturn]] void Fail(int report_fd, int step) {
  // errno is read before write, which could change it; _exit runs no atexit handlers or
  // destructors copied from the parent.
  Report report{step, errno};
  ssize_t ignored = ::write(report_fd, &report, sizeof report);
  (void)ignored;
  ::_exit(127);
}

// Writes the text in one write, as the id map files need. It keeps write's errno across close, so
// Fail reports the write's error.
bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) ==
            static_cast<ssize_t>(text.size());
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// Runs in the child after fork, and the order matters. The user namespace is mapped before any
// mount. Mounts are made private before any are added, so none reach the parent. Kept directories
// are opened before the tmpfs covers them, and hidden paths are looked up once /tmp has been
// replaced.
void Isolate(const Options& options, const Prepared& prepared, int report_fd) {
  // As root no user namespace is made; otherwise the new user namespace is what gives the right to
  // make the others.
  const bool root = ::geteuid() == 0;
  int flags = CLONE_NEWNS | CLONE_NEWUTS;
  if (!root) flags |= CLONE_NEWUSER;
  if (::unshare(flags) != 0) Fail(report_fd, kStepUnshare);
  if (!root) {
    // Map the user (and group) to itself, so that the program sees the ids
    // it would see outside; setgroups must be denied before gid_map.
    if (!WriteProcFile("/proc/self/setgroups", "deny")) {
      Fail(report_fd, kStepSetgroups);
    }
    if (!WriteProcFile("/proc/self/uid_map", prepared.uid_map)) {
      Fail(report_fd, kStepUidMap);
    }
    if (!WriteProcFile("/proc/self/gid_map", prepared.gid_map)) {
      Fail(report_fd, kStepGidMap);
    }
  }
  // Keep every mount below from reaching the test's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Fail(report_fd, kStepPrivateMounts);
  }
  // Descriptors opened with O_PATH still reach the directories after the tmpfs hides their paths.
  int kept_fds[kMaxKept];
  for (size_t i = 0; i < prepared.kept.size(); ++i) {
    kept_fds[i] = ::open(prepared.kept[i].c_str(), O_PATH | O_DIRECTORY);
    if (kept_fds[i] < 0) Fail(report_fd, kStepKeepPath);
  }
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") !=
      0) {
    Fail(report_fd, kStepTmpfs);
  }
  for (size_t i = 0; i < prepared.kept.size(); ++i) {
    // "/proc/self/fd/<n>", written without allocating.
    char source[32] = "/proc/self/fd/";
    char digits[12];
    int count = 0;
    // Writes the decimal digits backwards into digits, then copies them in order after the prefix;
    // the count == 0 test makes descriptor 0 give "0". Example: descriptor 13 gives digits "31"
    // and source "/proc/self/fd/13".
    for (int n = kept_fds[i]; count == 0 || n > 0; n /= 10) {
      digits[count++] = static_cast<char>('0' + n % 10);
    }
    size_t at = std::strlen(source);
    while (count > 0) source[at++] = digits[--count];
    source[at] = '\0';
    ::mkdir(prepared.kept[i].c_str(), 0755);
    // MS_REC brings the mounts beneath the kept directory along with it.
    if (::mount(source, prepared.kept[i].c_str(), nullptr, MS_BIND | MS_REC,
                nullptr) != 0) {
      Fail(report_fd, kStepKeepPath);
    }
    ::close(kept_fds[i]);
  }
  // Each hidden path that exists gets /dev/null bound over it; one that does not exist is skipped.
  for (const std::string& path : options.hidden_paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;  // nothing to hide
    if (::mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      Fail(report_fd, kStepHidePath);
    }
  }
  // The new UTS namespace keeps this name change from reaching the host.
  if (!options.host_name.empty() &&
      ::sethostname(options.host_name.data(), options.host_name.size()) != 0) {
    Fail(report_fd, kStepHostName);
  }
}

// Outcome of Spawn: the child's pid and the read ends of its two output pipes, or a non-empty
// error with no child left to reap.
struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string error;
};

Spawned Spawn(const std::string& path, const std::vector<std::string>& argv,
              const Options& options) {
  Spawned spawned;
  Prepared prepared;
  // args point into the caller's argv strings, which stay alive through the child's execve.
  for (const std::string& a : argv) {
    prepared.args.push_back(const_cast<char*>(a.c_str()));
  }
  prepared.args.push_back(nullptr);
  for (char** e = environ; *e != nullptr; ++e) {
    prepared.env_strings.emplace_back(*e);
  }
  for (const std::string& e : options.env) prepared.env_strings.push_back(e);
  for (const std::string& e : prepared.env_strings) {
    prepared.env.push_back(const_cast<char*>(e.c_str()));
  }
  prepared.env.push_back(nullptr);
  // Example: effective uid 1000 gives "1000 1000 1\n".
  prepared.uid_map = std::to_string(::geteuid()) + " " +
                     std::to_string(::geteuid()) + " 1\n";
  prepared.gid_map = std::to_string(::getegid()) + " " +
                     std::to_string(::getegid()) + " 1\n";
  // Kept directories matter only when isolation replaces /tmp.
  if (options.isolate) KeepDirectories(path, options, prepared);

  // All three pipes are close-on-exec. The dup2 copies of the output ends on 1 and 2 lose that
  // flag and survive exec. The report pipe's write end closes at exec, which tells the parent that
  // exec succeeded.
  int out_pipe[2], err_pipe[2], report_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    spawned.error = "pipe failed";
    return spawned;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    spawned.error = "pipe failed";
    return spawned;
  }
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      ::close(fd);
    }
    spawned.error = "pipe failed";
    return spawned;
  }

  pid_t pid = ::fork();
  // In the child: standard input comes from /dev/null, then come isolation, umask, directory and
  // exec, and any failure is reported through Fail.
  if (pid == 0) {
    ::close(report_pipe[0]);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    if (options.isolate) Isolate(options, prepared, report_pipe[1]);
    if (options.umask) ::umask(*options.umask);
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
      Fail(report_pipe[1], kStepDirectory);
    }
    ::execve(path.c_str(), prepared.args.data(), prepared.env.data());
    Fail(report_pipe[1], kStepExec);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(report_pipe[1]);
  // The parent closes its write ends first, so that reads see end of file once the child's copies
  // close; a failed fork also closes the read ends.
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(report_pipe[0]);
    spawned.error = std::string("fork: ") + std::strerror(errno);
    return spawned;
  }

  // The report pipe closes at exec (close-on-exec) with nothing in it, or
  // carries the step that failed.
  Report report{0, 0};
  // read returns 0 once every write end has closed at exec, or a full Report when a step failed;
  // EINTR is retried.
  ssize_t n;
  do {
    n = ::read(report_pipe[0], &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  ::close(report_pipe[0]);
  // A failed child has already exited with 127, so it is reaped here and no pid is returned. The
  // exec and directory steps are not isolation; for the other steps the root note is added when
  // not running as root.
  if (n == static_cast<ssize_t>(sizeof report)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    spawned.error = std::string(report.step == kStepExec ? "" : "isolation: ") +
                    StepText(report.step) + ": " + std::strerror(report.error);
    if (report.step != kStepExec && report.step != kStepDirectory &&
        ::geteuid() != 0) {
      spawned.error += " (not root, and no user namespace to be had)";
    }
    return spawned;
  }
  spawned.pid = pid;
  spawned.out_fd = out_pipe[0];
  spawned.err_fd = err_pipe[0];
  return spawned;
}

// ReadAvailable reads what `fd` has; marks it closed at its end.
void ReadAvailable(int& fd, std::string& into) {
  // Reads at most 64 KiB per call. End of file, or an error other than EINTR or EAGAIN, closes fd
  // and sets it to -1, which Pump takes as that pipe being done.
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

// A start failure comes back with its message both as isolation_error and as err. Otherwise Pump
// runs until both pipes close or the limit runs out. If the limit is spent, Stop gets 0 ms: it
// checks once with WNOHANG and kills a child still there with SIGKILL, marking it timed out.
Result Run(const std::string& path, const std::vector<std::string>& argv,
           const Options& options) {
  Process process = Start(path, argv, options);
  if (!process.running()) {
    Result result;
    result.isolation_error = process.error();
    result.err = process.error();
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  while (left().count() > 0 && process.Pump(left())) {
  }
  // Ended, or out of time: Stop kills it when it has not ended by then.
  return process.Stop(0, left());
}

// On failure the Process holds only the error in result_.isolation_error; no pid or descriptors
// are set.
Process Start(const std::string& path, const std::vector<std::string>& argv,
              const Options& options) {
  Process process;
  Spawned spawned = Spawn(path, argv, options);
  if (!spawned.error.empty()) {
    process.result_.isolation_error = std::move(spawned.error);
    return process;
  }
  process.pid_ = spawned.pid;
  process.out_fd_ = spawned.out_fd;
  process.err_fd_ = spawned.err_fd;
  return process;
}

// The moved-from Process is left with -1 for its pid and descriptors, so it closes nothing of the
// new owner's.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      result_(std::move(other.result_)) {}

// A running child of this Process is killed and collected before it takes over the other's child
// and pipes.
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (running()) Stop(SIGKILL, std::chrono::milliseconds(5000));
    CloseFds();
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    result_ = std::move(other.result_);
  }
  return *this;
}

Process::~Process() {
  // A child still running is sent SIGKILL and collected by Stop, with up to five seconds of
  // draining its pipes.
  if (running()) Stop(SIGKILL, std::chrono::milliseconds(5000));
  CloseFds();
}

void Process::CloseFds() {
  if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
  if (err_fd_ >= 0) ::close(std::exchange(err_fd_, -1));
}

// Waits up to `wait` for either pipe, reads what is ready, and reports whether any pipe is still
// open. poll ignores a descriptor of -1, so one remaining pipe can be polled alone. An interrupted
// poll just returns for another round; any other poll failure closes both pipes. Hangup also sets
// revents, and the read then sees end of file and closes that pipe.
bool Process::Pump(std::chrono::milliseconds wait) {
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
  if (ready < 0 && errno != EINTR) {
    CloseFds();
    return false;
  }
  if (ready > 0) {
    if (fds[0].revents != 0) ReadAvailable(out_fd_, result_.out);
    if (fds[1].revents != 0) ReadAvailable(err_fd_, result_.err);
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

// Searches both captured outputs from their start each round, so text split across reads is still
// found. When both pipes close, the answer comes from what was captured.
bool Process::WaitForOutput(const std::string& text,
                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (result_.out.find(text) != std::string::npos ||
        result_.err.find(text) != std::string::npos) {
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!Pump(left)) {
      return result_.out.find(text) != std::string::npos ||
             result_.err.find(text) != std::string::npos;
    }
  }
}

// A Process with no child gives back result_ as it is. Otherwise Stop sends the signal (0 sends
// none) and pumps until the pipes close or the limit passes. It then checks waitpid every
// millisecond for the rest of the limit. A child still there is marked timed out, killed with
// SIGKILL and reaped; the pipes are drained and closed, and status or signal is set from the wait
// status.
Result Process::Stop(int signal, std::chrono::milliseconds limit) {
  if (!running()) return result_;
  if (signal != 0) ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
  };
  while (left().count() > 0 && Pump(left())) {
  }
  // Closed pipes come just before the end; give it the rest of the limit.
  int wait_status = 0;
  pid_t ended = 0;
  for (;;) {
    ended = ::waitpid(pid_, &wait_status, WNOHANG);
    // 0 means the child is still running; the loop ends on its pid or on an error other than
    // EINTR.
    if (ended != 0 && !(ended < 0 && errno == EINTR)) break;
    if (left().count() <= 0) break;
    ::usleep(1000);
  }
  if (ended == 0) {
    result_.timed_out = true;
    ::kill(pid_, SIGKILL);
    while ((ended = ::waitpid(pid_, &wait_status, 0)) < 0 && errno == EINTR) {
    }
  }
  // Whatever is still in the pipes.
  while (Pump(std::chrono::milliseconds(0))) {
  }
  CloseFds();
  // At most one of status and signal is set; a failed waitpid leaves both as they were.
  if (ended > 0 && WIFEXITED(wait_status)) {
    result_.status = WEXITSTATUS(wait_status);
  } else if (ended > 0 && WIFSIGNALED(wait_status)) {
    result_.signal = WTERMSIG(wait_status);
  }
  pid_ = -1;
  return result_;
}

// Example: with BRISKO_BUILD_DIR unset, "bin/tool" gives "./bin/tool".
std::string BuildPath(const std::string& relative) {
  const char* dir = std::getenv("BRISKO_BUILD_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

// Makes a new directory under /var/tmp, outside the /tmp that isolation replaces, and aborts the
// test binary when it cannot. Example: prefix "t" gives "/var/tmp/t." followed by six generated
// characters.
std::string ScratchDirectory(const std::string& prefix) {
  std::string pattern = "/var/tmp/" + prefix + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "ScratchDirectory: mkdtemp %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  return pattern;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link, like any other non-directory, is itself unlinked.
  // Names are gathered and the directory closed before recursing, and errors are not reported.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);  // a test may have left it unreadable
  if (DIR* dir = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) RemoveTree(path + "/" + name);
  }
  ::rmdir(path.c_str());
}

}  // namespace brisko::testing_process
