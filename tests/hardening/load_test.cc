// Load and faults: basic_tool run many times, 8 at a time, while the syslog
// listener and the usage daemon that its usage delivery reaches misbehave
// on purpose (load_sandbox.h says how the runs are pointed at them).
//
// Each phase runs the tool R times (R from BRISKO_LOAD_RUNS_PER_PHASE; 10
// by default, 84 in the full-size run, so 12 phases make 1,008 runs) with a
// fresh /tmp, under one fault:
//   syslog: reads everything; bound but never read (its queue fills and
//   sends block until the write deadline); stream, accepts and closes;
//   stream, accepts and never reads; refuses (a socket file with nobody
//   behind it); reads, then vanishes half-way through the phase;
//   usage daemon (on a host name with the daemon suffix, with a syslog
//   listener that reads everything behind it): reads everything; accepts
//   and closes; accepts and never reads; never accepts (connections stay in
//   the backlog); refuses (nobody at the name); reads, then vanishes
//   half-way through the phase.
//
// The runs cycle through five command lines with their documented ends
// (status 0 with the report; "BAR" and a missing -a with status 1; an
// undefined flag with status 2 and the usage listing). Every run must end
// on its own within the time limit, not by a signal, with exactly its
// output and status; under a sanitizer any report on standard error fails
// the run too. Deliveries must keep their rules:
//   - a run whose parse failed delivers nothing (no start-up function ran);
//   - the marker rule: a run that started when the marker file already
//     existed sends no syslog line (the once-a-day check says no);
//   - a syslog line is the syslog form without the command line; a daemon
//     message is the full form with every argument (or, if the run ended
//     before it wrote, nothing);
//   - with a daemon that takes every message, nothing reaches syslog and
//     no marker directory is made.
// Nothing waits for delivery (the tool returns from main at once), so how
// many runs deliver at all varies; the test prints the figures.
//
// QuickExit runs basic_tool -a x, which returns from main at once while its
// start-up flusher sleeps and its delivery task is blocked (in a connect
// that is never accepted, or in a send to a full syslog queue). Under the
// ASan+UBSan build this shows that ending the process under running tasks
// gives no report, leak check at exit included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/format/format.h"
#include "testing/process/process.h"
#include "tests/hardening/load_sandbox.h"

namespace brisko::hardening {
namespace {

using std::chrono::milliseconds;

// How the library was configured (tests/hardening/CMakeLists.txt).
constexpr char kHostSuffix[] = BRISKO_TEST_HOST_SUFFIX;
constexpr char kDaemonAddress[] = BRISKO_TEST_DAEMON_ADDRESS;
constexpr char kSyslogEndpoints[] = BRISKO_TEST_SYSLOG_ENDPOINTS;  // ","-separated

constexpr int kParallel = 8;
constexpr milliseconds kRunLimit{30000};

const std::string kUsage =
    "Usage of ./basic_tool:\n"
    "  -a=\"\": name flag\n"
    "  -b=\"\": other string flag\n"
    "  -undefok=: comma-separated list of flag names that it is OK to "
    "specify on the command line even if the program does not define a flag "
    "with that name.  IMPORTANT: flags in this list that have arguments MUST "
    "use the flag=value format\n";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, separator);) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

size_t RunsPerPhase(size_t fallback) {
  const char* text = std::getenv("BRISKO_LOAD_RUNS_PER_PHASE");
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<size_t>(std::strtoul(text, nullptr, 10));
}

std::string Tool() {
  return testing_process::BuildPath("tools/basic_tool/basic_tool");
}

// The command line of run i of a phase, and how it ends.
RunPlan Plan(size_t i) {
  const std::string id = "run" + std::to_string(i);
  switch (i % 5) {
    case 0:
      return {{"./basic_tool", "-a", id}, "GOT value for -a " + id + "\n", "", 0};
    case 1:
      return {{"./basic_tool", "-a", "BAR", "-b", id},
              "GOT value for -a BAR\nGOT value for -b " + id + "\n", "", 1};
    case 2:
      return {{"./basic_tool", "-b", id}, "", "Parameter -a required.\n", 1};
    case 3:
      return {{"./basic_tool", "-a", id, "-zz"}, "",
              "flags provided but not defined: -zz\n" + kUsage, 2};
    default:
      return {{"./basic_tool", "-a", id, "-b", "y"},
              "GOT value for -a " + id + "\nGOT value for -b y\n", "", 0};
  }
}

bool ParseFails(size_t i) { return i % 5 == 3; }

// Checks collects what went wrong, and shows the first few.
class Checks {
 public:
  void Fail(const std::string& what) {
    if (failures_.size() < 20) failures_.push_back(what);
    ++count_;
  }
  std::string Report() const {
    std::string out = std::to_string(count_) + " failed checks:\n";
    for (const std::string& f : failures_) out += "  " + f.substr(0, 400) + "\n";
    return out;
  }
  bool ok() const { return count_ == 0; }

 private:
  std::vector<std::string> failures_;
  size_t count_ = 0;
};

void CheckRuns(const std::vector<RunPlan>& plans,
               const std::vector<RunRecord>& runs, Checks& checks,
               milliseconds& longest) {
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunRecord& r = runs[i];
    const std::string which = "run " + std::to_string(i) + ": ";
    if (!r.start_error.empty()) checks.Fail(which + r.start_error);
    if (r.timed_out) checks.Fail(which + "still running after the time limit");
    if (r.signal != 0) checks.Fail(which + "ended by signal " + std::to_string(r.signal));
    if (r.status != plans[i].status) {
      checks.Fail(which + "status " + std::to_string(r.status) + ", want " +
                  std::to_string(plans[i].status));
    }
    if (r.out != plans[i].out) checks.Fail(which + "stdout " + r.out);
    if (r.err != plans[i].err) checks.Fail(which + "stderr " + r.err);
    if (r.pid > 0) {
      longest = std::max(longest, std::chrono::duration_cast<milliseconds>(
                                      r.ended - r.started));
    }
  }
}

// RunOf(runs, delivery): the run that sent `delivery`: the latest one with
// its process id that had started by then.
std::optional<size_t> RunOf(const std::vector<RunRecord>& runs,
                            const Delivery& delivery) {
  std::optional<size_t> found;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].pid == delivery.pid && runs[i].started <= delivery.at &&
        (!found || runs[*found].started < runs[i].started)) {
      found = i;
    }
  }
  return found;
}

// ArgvPairs(argv): the end of a full usage message for that command line.
std::string ArgvPairs(const std::vector<std::string>& argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    out += (i == 0 ? "argv: " : " argv: ") + platform::Quote(argv[i]);
  }
  return out;
}

struct Phase {
  std::string name;
  Listener::Kind syslog;
  std::optional<Listener::Kind> daemon;
  enum Vanish { kNone, kSyslogVanishes, kDaemonVanishes } vanish = kNone;
};

struct VanishAt {
  size_t index;
  Listener* listener;
};

void VanishBefore(size_t i, void* context) {
  auto* v = static_cast<VanishAt*>(context);
  if (i == v->index) v->listener->Vanish();
}

class LoadAndFaults : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace(Split(kSyslogEndpoints, ','));
    if (!sandbox_->error().empty()) GTEST_SKIP() << sandbox_->error();
  }

  // RunPhase(phase, runs): runs the phase and checks it.
  void RunPhase(const Phase& phase, size_t count) {
    Sandbox& sandbox = *sandbox_;
    sandbox.NewPhase();
    Listener syslog(phase.syslog, sandbox.SyslogPath());
    ASSERT_EQ(syslog.error(), "") << phase.name;
    std::optional<Listener> daemon;
    std::string host = "load-test-host";
    if (phase.daemon) {
      daemon.emplace(*phase.daemon, kDaemonAddress);
      ASSERT_EQ(daemon->error(), "") << phase.name;
      host = std::string("load") + kHostSuffix;
    }

    std::vector<RunPlan> plans;
    for (size_t i = 0; i < count; ++i) plans.push_back(Plan(i));
    VanishAt vanish{count / 2, phase.vanish == Phase::kSyslogVanishes
                                   ? &syslog
                                   : daemon ? &*daemon : nullptr};
    const bool vanishes = phase.vanish != Phase::kNone;
    const std::vector<RunRecord> runs =
        sandbox.RunMany(Tool(), plans, kParallel, host, kRunLimit,
                        vanishes ? &VanishBefore : nullptr, &vanish);

    Checks checks;
    milliseconds longest{0};
    CheckRuns(plans, runs, checks, longest);

    const std::vector<Delivery> to_syslog = syslog.Deliveries();
    const std::vector<Delivery> to_daemon =
        daemon ? daemon->Deliveries() : std::vector<Delivery>();
    size_t after_marker = 0;
    for (const RunRecord& r : runs) after_marker += r.marker_before ? 1 : 0;

    for (const Delivery& d : to_syslog) {
      const std::optional<size_t> i = RunOf(runs, d);
      if (!i) {
        checks.Fail("syslog delivery from unknown process " + std::to_string(d.pid));
        continue;
      }
      const std::string which = "run " + std::to_string(*i) + ": ";
      if (ParseFails(*i)) checks.Fail(which + "delivered to syslog after a failed parse");
      if (runs[*i].marker_before) {
        checks.Fail(which + "sent to syslog although the marker existed when it started");
      }
      if (phase.syslog == Listener::kDatagramReader) {
        const std::string head = "<38>ToolLogProto tarrow_tag=pindle_initbrisko host_name: \"" +
                                 host + "\" language: ";
        if (d.text.rfind(head, 0) != 0 || d.text.find("argv: ") != std::string::npos) {
          checks.Fail(which + "syslog line " + d.text);
        }
      }
    }
    for (const Delivery& d : to_daemon) {
      const std::optional<size_t> i = RunOf(runs, d);
      if (!i) {
        checks.Fail("daemon delivery from unknown process " + std::to_string(d.pid));
        continue;
      }
      const std::string which = "run " + std::to_string(*i) + ": ";
      if (ParseFails(*i)) checks.Fail(which + "delivered to the daemon after a failed parse");
      if (*phase.daemon == Listener::kStreamReader && !d.text.empty()) {
        const std::string head = "host_name: \"" + host + "\" language: ";
        const std::string tail = "\" " + ArgvPairs(plans[*i].argv);
        const bool whole = d.text.rfind(head, 0) == 0 && d.text.size() >= tail.size() &&
                           d.text.compare(d.text.size() - tail.size(), tail.size(), tail) == 0;
        if (!whole) checks.Fail(which + "daemon message " + d.text);
      }
    }
    if (phase.daemon == Listener::kStreamReader && phase.vanish == Phase::kNone) {
      if (!to_syslog.empty()) {
        checks.Fail(std::to_string(to_syslog.size()) +
                    " syslog deliveries although the daemon took every message");
      }
      if (::access(sandbox.MarkerDirectory().c_str(), F_OK) == 0) {
        checks.Fail("marker directory made although the daemon took every message");
      }
    }

    std::cout << "phase " << phase.name << ": " << runs.size() << " runs, "
              << to_daemon.size() << " daemon connections, " << to_syslog.size()
              << " syslog deliveries, " << after_marker
              << " runs started after the marker, longest run " << longest.count()
              << " ms\n";
    EXPECT_TRUE(checks.ok()) << phase.name << ": " << checks.Report();
  }

  std::optional<Sandbox> sandbox_;
};

TEST_F(LoadAndFaults, SyslogListenerMisbehaves) {
  const size_t runs = RunsPerPhase(10);
  const Phase phases[] = {
      {"syslog reads", Listener::kDatagramReader, std::nullopt},
      {"syslog never reads", Listener::kDatagramNeverRead, std::nullopt},
      {"syslog accepts and closes", Listener::kStreamAcceptClose, std::nullopt},
      {"syslog accepts and never reads", Listener::kStreamAcceptNeverRead,
       std::nullopt},
      {"syslog refuses", Listener::kRefuse, std::nullopt},
      {"syslog vanishes mid-run", Listener::kDatagramReader, std::nullopt,
       Phase::kSyslogVanishes},
  };
  for (const Phase& phase : phases) RunPhase(phase, runs);
}

TEST_F(LoadAndFaults, UsageDaemonMisbehaves) {
  if (kDaemonAddress[0] != '@') {
    GTEST_SKIP() << "the usage daemon is configured at a file path ("
                 << kDaemonAddress << "), which the runs cannot be pointed at";
  }
  const size_t runs = RunsPerPhase(10);
  const Listener::Kind reads = Listener::kDatagramReader;
  const Phase phases[] = {
      {"daemon reads", reads, Listener::kStreamReader},
      {"daemon accepts and closes", reads, Listener::kStreamAcceptClose},
      {"daemon accepts and never reads", reads, Listener::kStreamAcceptNeverRead},
      {"daemon never accepts", reads, Listener::kStreamNeverAccept},
      {"daemon refuses", reads, Listener::kRefuse},
      {"daemon vanishes mid-run", reads, Listener::kStreamReader,
       Phase::kDaemonVanishes},
  };
  for (const Phase& phase : phases) RunPhase(phase, runs);
}

TEST_F(LoadAndFaults, QuickExitWhileTasksRun) {
  if (kDaemonAddress[0] != '@') GTEST_SKIP() << "daemon at a file path";
  const size_t runs = RunsPerPhase(10) * 12;  // as many as both tests above
  Sandbox& sandbox = *sandbox_;
  // Half the runs block their delivery in a connect that is never
  // accepted, half in a send to a syslog queue that is never read.
  const struct {
    std::optional<Listener::Kind> daemon;
    std::string host;
  } halves[] = {{Listener::kStreamNeverAccept, std::string("quick") + kHostSuffix},
                {std::nullopt, "quick-test-host"}};
  size_t total = 0;
  milliseconds longest{0};
  for (const auto& half : halves) {
    sandbox.NewPhase();
    Listener syslog(Listener::kDatagramNeverRead, sandbox.SyslogPath());
    ASSERT_EQ(syslog.error(), "");
    std::optional<Listener> daemon;
    if (half.daemon) daemon.emplace(*half.daemon, kDaemonAddress);
    const std::vector<RunPlan> plans(
        runs / 2, RunPlan{{"./basic_tool", "-a", "x"}, "GOT value for -a x\n", "", 0});
    const std::vector<RunRecord> records =
        sandbox.RunMany(Tool(), plans, kParallel, half.host, kRunLimit);
    Checks checks;
    CheckRuns(plans, records, checks, longest);
    total += records.size();
    EXPECT_TRUE(checks.ok()) << checks.Report();
  }
  std::cout << "quick exit: " << total << " runs returned from main under "
            << "running tasks, longest run " << longest.count() << " ms\n";
}

}  // namespace
}  // namespace brisko::hardening
