// The start-up sequence as a black box: a probe tool with start-up and flush
// functions of its own.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testing/process/process.h"

namespace {

using brisko::testing_process::BuildPath;
using brisko::testing_process::Result;
using brisko::testing_process::Run;

// The probe's Mode() reads only args[1], so callers must pass the -mode argument first.
Result RunProbe(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"startup_probe"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(BuildPath("base/startup/startup_probe"), argv);
}

TEST(Startup, RunsStartUpFunctionsInOrderButNotOnesAddedMeanwhile) {
  Result r = RunProbe({"-mode=plain"});
  // "nested" is absent: a start-up function registered while Init runs its list is not run by that
  // Init.
  EXPECT_EQ(r.out, "init 1\ninit 2\nmode flag plain\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Startup, SecondInitIsFatalWithADatedLine) {
  Result r = RunProbe({"-mode=twice"});
  EXPECT_EQ(r.out, "init 1\ninit 2\n");
  // The second Init writes the dated line, then the fatal error repeats the message undated.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                        "brisko.Init/InitArchive: called multiple times\n"
                        "brisko.Init/InitArchive: called multiple times\n")))
      << r.err;
  EXPECT_EQ(r.status, 2);
}

TEST(Startup, ArchiveSwitchMakesInitDoNothing) {
  Result r = RunProbe({"-mode=archive"});
  // With the archive switch on, Init parses no flags and runs no start-up function.
  EXPECT_EQ(r.out, "mode flag plain\n");  // not parsed: the default
  EXPECT_EQ(r.status, 0);
}

TEST(Startup, FatalStartUpFunctionStopsTheRest) {
  Result r = RunProbe({"-mode=fatal"});
  EXPECT_EQ(r.out, "");
  // The fatal error in the first start-up function ends the process before "init 1" or "init 2".
  EXPECT_EQ(r.err, "start-up function failed\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Startup, FlagErrorsAndHelpEndBeforeAnyStartUpFunction) {
  for (const char* arg : {"-helpshort", "-nosuchflag", "-only_check_args"}) {
    Result r = RunProbe({"-mode=plain", arg});
    EXPECT_EQ(r.out, "") << arg;
    // Only -only_check_args ends with status 0.
    EXPECT_EQ(r.status, std::string(arg) == "-only_check_args" ? 0 : 2) << arg;
  }
}

TEST(Startup, FlushRunsThreeSecondsAfterStartUpOnlyInLongerRuns) {
  // A plain run ends before the three-second flush, so only the four-second live run prints
  // "flushed".
  EXPECT_EQ(RunProbe({"-mode=plain"}).out.find("flushed"), std::string::npos);
  Result r = RunProbe({"-mode=live"});
  EXPECT_EQ(r.out, "init 1\ninit 2\nmode flag live\nflushed\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
