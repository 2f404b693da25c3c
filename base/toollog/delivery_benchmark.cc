// Whole runs of a tool built on the base library, timed from start to end
// as a user sees them, with the usage daemon absent, present, and present
// but never reading. The tool never waits for its delivery task, so the
// three take the same time; the "waiting" row shows what a run would cost
// if it waited for delivery to a daemon that never reads (the write
// deadline).
//
//   ninja toollog_delivery_benchmark usage_probe_tool usage_daemon
//   BRISKO_BUILD_DIR=$PWD base/toollog/toollog_delivery_benchmark
//
// Each run is isolated like the tests' runs (private /tmp, no syslog
// socket), on a host name that sends it to the daemon first.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/toollog/testdata/delivery_testing.h"
#include "testing/process/process.h"

namespace {

using brisko::testing_process::Options;
using brisko::testing_process::Result;
namespace toollog_testing = brisko::toollog::testing;

enum Daemon { kNone, kReading, kNeverReading };

// The daemons live for the whole benchmark program.
struct Fixture {
  std::string dir = brisko::testing_process::ScratchDirectory("brisko-bench");
  std::string absent = toollog_testing::UniqueAbstractName("absent");
  std::string reading = toollog_testing::UniqueAbstractName("reading");
  std::string never = toollog_testing::UniqueAbstractName("never");
  toollog_testing::UsageDaemon daemon;
  toollog_testing::NeverReadingDaemon never_reading{never};
  std::string daemon_error = daemon.Start(reading, dir);
};

Fixture* the_fixture = nullptr;

Fixture& fixture() {
  if (the_fixture == nullptr) the_fixture = new Fixture();
  return *the_fixture;
}

void BM_ToolRun(benchmark::State& state, Daemon which, bool large, bool wait) {
  Fixture& f = fixture();
  if (!f.daemon_error.empty()) {
    state.SkipWithError(f.daemon_error.c_str());
    return;
  }
  const std::string& address =
      which == kNone ? f.absent : which == kReading ? f.reading : f.never;
  Options options;
  options.host_name = "bench.usage-logging.internal";
  options.env = {"BRISKO_PROBE_TIVVY_ADDRESS=" + address,
                 "BRISKO_PROBE_SYSLOG_ENDPOINTS=" + f.dir + "/no-syslog",
                 "BRISKO_PROBE_MARKER_ROOT=" + f.dir + "/markers"};
  if (wait) options.env.push_back("BRISKO_PROBE_WAIT=1");
  std::vector<std::string> argv = {"./usage_probe_tool"};
  if (large) {
    argv.insert(argv.end(), 9, std::string(120 << 10, 'x'));  // about 1 MiB
  } else {
    argv.insert(argv.end(), {"-", "input.txt", "output.txt"});
  }
  const std::string tool =
      brisko::testing_process::BuildPath("base/toollog/usage_probe_tool");
  for (auto _ : state) {
    Result r = brisko::testing_process::Run(tool, argv, options);
    if (!r.isolation_error.empty() || r.status != 0) {
      state.SkipWithError(("run failed: " + r.err).c_str());
      return;
    }
  }
}

BENCHMARK_CAPTURE(BM_ToolRun, no_daemon, kNone, false, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolRun, daemon, kReading, false, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolRun, never_reading, kNeverReading, false, false)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolRun, no_daemon_1MiB_args, kNone, true, false)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolRun, daemon_1MiB_args, kReading, true, false)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolRun, never_reading_1MiB_args, kNeverReading, true,
                  false)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolRun, never_reading_1MiB_args_waiting, kNeverReading,
                  true, true)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (the_fixture != nullptr) {
    const std::string dir = the_fixture->dir;
    delete the_fixture;  // stops the daemons
    brisko::testing_process::RemoveTree(dir);
  }
  return 0;
}
