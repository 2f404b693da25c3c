// Parses its arguments into the process-wide flag set, without the start-up
// sequence: only brisko::flag and what it needs are linked.
//
//   $ flag_only -color=red x y
//   color=red args=2
#include <cstdio>
#include <string>
#include <vector>

#include "base/flag/flag.h"
#include "platform/error/error.h"

namespace {
std::string* const color = brisko::flag::String("color", "blue", "a color");
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  brisko::Error err = brisko::flag::CommandLine().Parse(args);
  if (err) return 1;  // not reached: CommandLine() ends the process itself
  std::printf("color=%s args=%d\n", color->c_str(),
              brisko::flag::CommandLine().NArg());
  return 0;
}
