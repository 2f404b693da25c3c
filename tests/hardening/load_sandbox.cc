/*
 * Runs a built tool many times in parallel, each run in throwaway namespaces, and collects what
 * its delivery code sends to local sockets. Listener binds a Unix socket of a chosen kind and, for
 * the kinds that read or accept, serves it on its own thread. That thread polls until a byte on
 * the wake pipe stops it, then drains whatever is still queued. Sandbox moves the test process
 * into its own network namespace and picks the endpoint whose parent directory each run gets bound
 * over. NewPhase must precede RunMany, which forks one child per plan with per-phase /tmp,
 * endpoint directory and host name, and records its output, status and timing.
 */
#include "tests/hardening/load_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "testing/process/process.h"

extern char** environ;

namespace brisko::hardening {
namespace {

// Address(name, addr): the socket address of `name`; its length.
socklen_t Address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const size_t room = sizeof addr.sun_path;
  if (!name.empty() && name[0] == '@') {
    const size_t n = std::min(name.size(), room);
    std::memcpy(addr.sun_path + 1, name.data() + 1, n - 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  }
  const size_t n = std::min(name.size(), room - 1);
  std::memcpy(addr.sun_path, name.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
}

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

pid_t PeerPid(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  // 0 means unknown; RunOf in the test then matches no run.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return 0;
  return cred.pid;
}

}  // namespace

// ---- Listener.

Listener::Listener(Kind kind, std::string name)
    : kind_(kind), name_(std::move(name)) {
  const bool datagram = kind == kDatagramReader || kind == kDatagramNeverRead;
  fd_ = ::socket(AF_UNIX, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = Errno("socket");
    return;
  }
  // Removes a socket file left by an earlier listener at the path, which would make bind fail.
  if (name_[0] != '@') ::unlink(name_.c_str());
  sockaddr_un addr;
  const socklen_t length = Address(name_, addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    error_ = Errno("bind " + name_);
    return;
  }
  // With SO_PASSCRED each datagram carries SCM_CREDENTIALS, from which ReadDatagrams takes the
  // sender's pid.
  if (kind == kDatagramReader) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  }
  if (kind == kRefuse) {
    // The name stays taken (a file for a path), with nobody behind it.
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // A backlog of 0 keeps kStreamNeverAccept queuing almost nothing, so connects stay pending
  // rather than completing.
  if (!datagram && ::listen(fd_, kind == kStreamNeverAccept ? 0 : 128) != 0) {
    error_ = Errno("listen " + name_);
    return;
  }
  // These kinds get no thread: data and connections stay in the kernel queue, and Deliveries
  // returns nothing for them.
  if (kind == kDatagramNeverRead || kind == kStreamNeverAccept) return;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    error_ = Errno("pipe");
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

// Vanish is a no-op the second time, so a test that already called it can still destroy the
// listener.
Listener::~Listener() { Vanish(); }

void Listener::Vanish() {
  // deliveries_ and held_ are written only by the serving thread while it runs; Vanish and
  // Deliveries touch them only after joining it.
  std::lock_guard<std::mutex> lock(mu_);
  if (vanished_) return;
  vanished_ = true;
  if (thread_.joinable()) {
    const char c = 'x';
    (void)::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  wake_[0] = wake_[1] = -1;
  for (int fd : held_) ::close(fd);
  held_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!name_.empty() && name_[0] != '@') ::unlink(name_.c_str());
}

void Listener::ReadDatagrams() {
  for (;;) {
    char buffer[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT lets the loop end at the first empty read (EAGAIN), so one call drains the
    // whole queue.
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0) return;
    Delivery d;
    d.at = Clock::now();
    d.text.assign(buffer, static_cast<size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        // A datagram without credentials keeps pid 0.
        d.pid = cred.pid;
      }
    }
    deliveries_.push_back(std::move(d));
  }
}

void Listener::Serve() {
  struct Reading {
    int fd;
    Delivery delivery;
  };
  std::vector<Reading> reading;
  const auto accept_one = [&] {
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return false;
    Delivery d;
    d.pid = PeerPid(conn);
    d.at = Clock::now();
    if (kind_ == kStreamAcceptClose) {
      ::close(conn);
      deliveries_.push_back(std::move(d));
    } else if (kind_ == kStreamAcceptNeverRead) {
      held_.push_back(conn);
      deliveries_.push_back(std::move(d));
    } else {
      // kStreamReader connections are read across later poll passes until end of file.
      reading.push_back({conn, std::move(d)});
    }
    return true;
  };
  // Reads what `r` has; true at its end (then it is recorded and closed).
  const auto read_some = [&](Reading& r) {
    char buffer[65536];
    const ssize_t n = ::read(r.fd, buffer, sizeof buffer);
    if (n > 0) {
      r.delivery.text.append(buffer, static_cast<size_t>(n));
      return false;
    }
    // Both end of file and a hard error end the connection; its text so far is recorded either
    // way.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    ::close(r.fd);
    r.fd = -1;
    deliveries_.push_back(std::move(r.delivery));
    return true;
  };
  for (;;) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    for (const Reading& r : reading) fds.push_back({r.fd, POLLIN, 0});
    // The 1000 ms timeout only bounds each pass; stopping relies on the wake pipe.
    if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
    // A wake byte stops serving even when other descriptors are ready too; the drain below picks
    // them up.
    if (fds[0].revents != 0) break;
    if (kind_ == kDatagramReader) {
      if (fds[1].revents != 0) ReadDatagrams();
      continue;
    }
    // A connection accepted here is appended after fds was built, so fds[i] still matches
    // reading[i - 2] below.
    if (fds[1].revents != 0) accept_one();
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents != 0) read_some(reading[i - 2]);
    }
    // Drops connections read_some closed (fd -1) after the loop, so indexes stay aligned during
    // it.
    reading.erase(std::remove_if(reading.begin(), reading.end(),
                                 [](const Reading& r) { return r.fd < 0; }),
                  reading.end());
  }
  // Woken to stop: take what the senders left. They have ended by now, so
  // every pending connection is complete and reaches its end at once.
  if (kind_ == kDatagramReader) {
    ReadDatagrams();
    return;
  }
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout accepts only connections already in the backlog, then stops.
    if (::poll(&p, 1, 0) <= 0 || !accept_one()) break;
  }
  for (Reading& r : reading) {
    while (r.fd >= 0) {
      pollfd p{r.fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) {  // a sender that never ends its write
        ::close(r.fd);
        r.fd = -1;
        deliveries_.push_back(std::move(r.delivery));
        break;
      }
      read_some(r);
    }
  }
}

std::vector<Delivery> Listener::Deliveries() {
  std::lock_guard<std::mutex> lock(mu_);
  // Once joined the thread is no longer joinable, so a later Vanish or a second Deliveries skips
  // the wake write.
  if (thread_.joinable()) {
    const char c = 'x';
    (void)::write(wake_[1], &c, 1);
    thread_.join();  // the thread's last pass takes what is still queued
  }
  // Returns a copy; the vector itself stays until destruction.
  return deliveries_;
}

// ---- Sandbox.

Sandbox::Sandbox(const std::vector<std::string>& endpoints) {
  // Applies to the calling thread; threads started earlier stay in the old namespace, hence the
  // rule to build the Sandbox first.
  if (::unshare(CLONE_NEWNET) != 0) {
    error_ = Errno("a network namespace of its own (needs root)");
    return;
  }
  // The endpoint the runs reach: the first whose parent directory can be
  // covered without hiding what a run needs. The others are blocked where
  // they exist.
  static const char* const kKeep[] = {"/",    "/dev", "/tmp",  "/proc", "/sys",
                                      "/etc", "/usr", "/var",  "/var/tmp",
                                      "/lib", "/bin", "/sbin", "/home", "/root"};
  for (const std::string& endpoint : endpoints) {
    const size_t slash = endpoint.rfind('/');
    // Endpoints with no slash, a slash only at the start (parent "/"), or a trailing slash are
    // skipped; so is any after the first one chosen.
    if (!endpoint_.empty() || slash == std::string::npos || slash == 0 ||
        slash + 1 == endpoint.size()) {
      continue;
    }
    char resolved[PATH_MAX];
    if (::realpath(endpoint.substr(0, slash).c_str(), resolved) == nullptr) continue;
    const std::string parent = resolved;
    // "/dev/log" resolves to parent "/dev", which is listed, so it is never chosen; binding over
    // it would hide what runs need.
    if (std::find(std::begin(kKeep), std::end(kKeep), parent) != std::end(kKeep)) {
      continue;
    }
    endpoint_ = endpoint;
    endpoint_parent_ = parent;
    endpoint_base_ = endpoint.substr(slash + 1);
  }
  if (endpoint_.empty()) {
    error_ = "no configured syslog endpoint lies in a directory that a run "
             "can have replaced";
    return;
  }
  for (const std::string& endpoint : endpoints) {
    struct stat st;
    // lstat counts a dangling symlink as existing, so it too gets /dev/null bound over it.
    if (endpoint != endpoint_ && ::lstat(endpoint.c_str(), &st) == 0) {
      blocked_.push_back(endpoint);
    }
  }
  scratch_ = testing_process::ScratchDirectory("load");
}

Sandbox::~Sandbox() {
  if (!scratch_.empty()) testing_process::RemoveTree(scratch_);
}

void Sandbox::NewPhase() {
  // phase_ is incremented first, so the first phase directory is "<scratch>/1".
  phase_dir_ = scratch_ + "/" + std::to_string(++phase_);
  tmp_dir_ = phase_dir_ + "/tmp";
  endpoint_dir_ = phase_dir_ + "/ep";
  ::mkdir(phase_dir_.c_str(), 0755);
  ::mkdir(tmp_dir_.c_str(), 01777);
  ::chmod(tmp_dir_.c_str(), 01777);
  ::mkdir(endpoint_dir_.c_str(), 0755);
}

std::string Sandbox::MarkerDirectory() const {
  return tmp_dir_ + "/initbrisko_syslog_dir." + std::to_string(::getuid());
}

bool Sandbox::MarkerPresent() const {
  DIR* dir = ::opendir(MarkerDirectory().c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    // Any entry besides "." and ".." counts as a marker.
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::vector<RunRecord> Sandbox::RunMany(const std::string& tool,
                                        const std::vector<RunPlan>& plans,
                                        int parallel, const std::string& host,
                                        std::chrono::milliseconds limit,
                                        void (*before)(size_t, void*),
                                        void* context) {
  // Preallocated so each worker writes only its own slot and no lock is needed; with parallel at 0
  // nothing runs and every record keeps pid -1.
  std::vector<RunRecord> records(plans.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      // The atomic counter hands each index to exactly one worker.
      for (size_t i = next++; i < plans.size(); i = next++) {
        // Runs on the worker thread, so other runs may still be going when it is called.
        if (before != nullptr) before(i, context);
        records[i].marker_before = MarkerPresent();
        RunOne(tool, plans[i], host, limit, records[i]);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  return records;
}

void Sandbox::RunOne(const std::string& tool, const RunPlan& plan,
                     const std::string& host, std::chrono::milliseconds limit,
                     RunRecord& record) {
  // Everything the child needs is made before fork: between fork and exec
  // it only makes system calls.
  std::vector<char*> argv;
  // These pointers point into plan.argv, which outlives the child's exec.
  for (const std::string& a : plan.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<const char*> blocked;
  for (const std::string& b : blocked_) blocked.push_back(b.c_str());

  int out[2], err[2];
  // O_CLOEXEC matters because other workers fork at the same time: their children drop these ends
  // at exec, so end of file is not held back.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    record.start_error = Errno("pipe");
    return;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    record.start_error = Errno("pipe");
    return;
  }
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The tool is started through a descriptor opened here, so that it is
  // found even when it lies below a directory that the child's mounts
  // cover (a checkout under /tmp).
  const int tool_fd = ::open(tool.c_str(), O_PATH | O_CLOEXEC);
  record.started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(null_fd, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(tmp_dir_.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(endpoint_dir_.c_str(), endpoint_parent_.c_str(), nullptr,
                MS_BIND, nullptr) != 0 ||
        ::sethostname(host.data(), host.size()) != 0) {
      ::_exit(126);
    }
    for (const char* b : blocked) {
      if (::mount("/dev/null", b, nullptr, MS_BIND, nullptr) != 0) ::_exit(126);
    }
    ::execveat(tool_fd, "", argv.data(), environ, AT_EMPTY_PATH);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (tool_fd >= 0) ::close(tool_fd);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    record.start_error = Errno("fork");
    return;
  }
  record.pid = pid;

  const auto deadline = record.started + limit;
  int fds[2] = {out[0], err[0]};
  std::string* into[2] = {&record.out, &record.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    // Time runs from started, before fork, so the limit also covers the setup in the child.
    if (left.count() <= 0) {
      record.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k] < 0 || p[k].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[k], buffer, sizeof buffer);
      if (n > 0) {
        into[k]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k]);
        fds[k] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  // Retries on EINTR; without WIFEXITED or WIFSIGNALED, status and signal keep -1 and 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  record.ended = Clock::now();
  if (WIFEXITED(status)) {
    record.status = WEXITSTATUS(status);
    if (record.status == 126) record.start_error = "sandbox set-up failed in the child";
    if (record.status == 127) record.start_error = "exec failed";
  } else if (WIFSIGNALED(status)) {
    record.signal = WTERMSIG(status);
  }
}

}  // namespace brisko::hardening
