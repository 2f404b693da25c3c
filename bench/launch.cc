// Launcher for the whole-process comparison (bench/compare.sh).
//
//   compare_launch TOOL N
//
// Replaces itself (execv, same process) with TOOL started with the N
// arguments "--f00000=x" ... that set every flag of a generated tool. A
// command line of many thousands of flags is longer than hyperfine accepts
// in one argument, so hyperfine starts this launcher instead; the time of
// the launcher's own start is in every library's figure alike.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TOOL N\n", argv[0]);
    return 2;
  }
  const long n = std::strtol(argv[2], nullptr, 10);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(n) + 1);
  args.emplace_back(argv[1]);
  char arg[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(arg, sizeof arg, "--f%05ld=x", i);
    args.emplace_back(arg);
  }
  std::vector<char*> vector;
  vector.reserve(args.size() + 1);
  for (std::string& a : args) vector.push_back(a.data());
  vector.push_back(nullptr);
  execv(argv[1], vector.data());
  std::perror(argv[1]);
  return 127;
}
