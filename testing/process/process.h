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
#ifndef BRISKO_TESTING_PROCESS_PROCESS_H_
#define BRISKO_TESTING_PROCESS_PROCESS_H_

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
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;        // the ending signal, or 0
  bool timed_out = false;
};

// Run(path, argv, options) starts `path` with `argv` and waits for it.
Result Run(const std::string& path, const std::vector<std::string>& argv,
           const Options& options = Options());

// BuildPath(relative) is the path of a built file under the build tree, from
// the BRISKO_BUILD_DIR environment variable that the test registration sets.
std::string BuildPath(const std::string& relative);

}  // namespace brisko::testing_process

#endif  // BRISKO_TESTING_PROCESS_PROCESS_H_
