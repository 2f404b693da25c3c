// Support for the load and fault tests: runs of a built tool, many at a
// time, whose usage delivery reaches listeners that the test runs, and
// listeners that misbehave on purpose.
//
//   Sandbox sandbox;                      // once per test process
//   if (!sandbox.error().empty()) GTEST_SKIP() << sandbox.error();
//   Listener syslog(Listener::kDatagramReader, sandbox.SyslogPath());
//   std::vector<RunRecord> runs = sandbox.RunMany(tool, plans, 8, host);
//
// Where deliveries go. The test process moves itself into a network
// namespace of its own, so the usage daemon's abstract socket name (which
// lives in the network namespace) is the test's own; no other process on
// the machine sees it. Each run of the tool starts in new mount and UTS
// namespaces with
//   - a scratch directory of the phase bound on /tmp, so that the marker
//     directory and files of the once-a-day rule persist from run to run of
//     a phase and never touch the machine's /tmp;
//   - a scratch directory bound on the parent directory of one configured
//     syslog endpoint (/var/run/syslog with the default endpoints), holding
//     the test's syslog listener under the endpoint's name;
//   - /dev/null bound over every other configured endpoint that exists
//     (/dev/log on a machine that runs a syslog daemon), so that only the
//     test's listener can be reached;
//   - the host name that the phase chooses (matching the daemon suffix or
//     not).
// Both need root; without it the sandbox reports why in error().
#ifndef BRISKO_TESTS_HARDENING_LOAD_SANDBOX_H_
#define BRISKO_TESTS_HARDENING_LOAD_SANDBOX_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brisko::hardening {

using Clock = std::chrono::steady_clock;

// What one connection or datagram brought to a listener.
struct Delivery {
  pid_t pid = 0;          // the sender, from the socket's credentials
  Clock::time_point at;   // when it was received (connections: accepted)
  std::string text;       // what was read (empty for listeners that never read)
};

// Listener: a socket at a name ("@..." abstract, or a path) that behaves
// as its kind says, served by a thread of its own until Vanish() or
// destruction.
class Listener {
 public:
  enum Kind {
    kDatagramReader,         // reads every datagram
    kDatagramNeverRead,      // bound, never read: its queue fills, sends block
    kStreamReader,           // accepts and reads each connection to its end
    kStreamAcceptClose,      // accepts and closes at once
    kStreamAcceptNeverRead,  // accepts and keeps the connection, unread
    kStreamNeverAccept,      // listens with a backlog of 0, never accepts
    kRefuse,                 // a socket file with nobody behind it
  };

  Listener(Kind kind, std::string name);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // error(): why the socket could not be set up; empty when it is.
  const std::string& error() const { return error_; }

  // Vanish() closes the socket and every connection, and removes a
  // socket file: from then on, connecting fails.
  void Vanish();

  // Deliveries() stops serving and returns everything received. Call it
  // after the senders have ended: it first takes what is still queued or
  // pending (datagrams, connections not yet accepted or read to the end).
  std::vector<Delivery> Deliveries();

 private:
  void Serve();
  void ReadDatagrams();

  Kind kind_;
  std::string name_;
  std::string error_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Delivery> deliveries_;
  std::vector<int> held_;  // connections kept open (kStreamAcceptNeverRead)
  bool vanished_ = false;
};

// One run to make, and what it must end with.
struct RunPlan {
  std::vector<std::string> argv;
  std::string out;
  std::string err;
  int status = 0;
};

// How one run went.
struct RunRecord {
  pid_t pid = -1;
  Clock::time_point started;
  Clock::time_point ended;
  bool marker_before = false;  // a marker file existed when it started
  std::string out;
  std::string err;
  int status = -1;
  int signal = 0;
  bool timed_out = false;
  std::string start_error;     // why it could not be started
};

class Sandbox {
 public:
  // Sandbox(endpoints): moves the test process into a network namespace of
  // its own and chooses, of the configured syslog `endpoints`, the one the
  // runs reach. Make one per test process, before any other thread.
  explicit Sandbox(const std::vector<std::string>& endpoints);
  ~Sandbox();

  // error(): why runs cannot be sandboxed here; empty when they can.
  const std::string& error() const { return error_; }

  // NewPhase() gives the runs a fresh, empty /tmp and endpoint directory.
  void NewPhase();

  // SyslogPath() is where the test's syslog listener must be, as the test
  // sees it; the runs reach it through the chosen endpoint.
  std::string SyslogPath() const { return endpoint_dir_ + "/" + endpoint_base_; }
  const std::string& Endpoint() const { return endpoint_; }

  // MarkerDirectory() is the runs' marker directory as the test sees it.
  std::string MarkerDirectory() const;
  // MarkerPresent(): the marker directory holds a file.
  bool MarkerPresent() const;

  // RunMany(tool, plans, parallel, host, before) runs `tool` once per plan,
  // `parallel` at a time, each with the host name `host`, and waits for all.
  // `before(i)`, when given, is called (on a worker) before run i starts.
  // A run still going after `limit` is killed and marked timed out.
  std::vector<RunRecord> RunMany(const std::string& tool,
                                 const std::vector<RunPlan>& plans,
                                 int parallel, const std::string& host,
                                 std::chrono::milliseconds limit,
                                 void (*before)(size_t, void*) = nullptr,
                                 void* context = nullptr);

 private:
  void RunOne(const std::string& tool, const RunPlan& plan,
              const std::string& host, std::chrono::milliseconds limit,
              RunRecord& record);

  std::string error_;
  std::string scratch_;        // this process's scratch root
  std::string phase_dir_;      // the current phase's directory
  std::string tmp_dir_;        // bound on /tmp
  std::string endpoint_dir_;   // bound on the endpoint's parent directory
  std::string endpoint_;       // the chosen endpoint, as configured
  std::string endpoint_parent_;  // its parent directory, resolved
  std::string endpoint_base_;  // its last element
  std::vector<std::string> blocked_;  // other endpoints that exist
  int phase_ = 0;
};

}  // namespace brisko::hardening

#endif  // BRISKO_TESTS_HARDENING_LOAD_SANDBOX_H_
