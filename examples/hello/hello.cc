// hello: a small tool built on the brisko library.
//
//   $ hello -name=you -greetings=hi,hello
//   hi you
//   hello you
//   hello: 2 greetings
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "platform/fatal/fatal.h"

namespace {

// Flags are declared at namespace scope, so they exist before main runs.
// Their module is "main", the tool's own folder.
std::string* const name =
    brisko::flag::String("name", "world", "who to greet");
std::vector<std::string>* const greetings = brisko::flag::StringList(
    "greetings", {"hello"}, "comma-separated greetings, one line each");

std::atomic<int> greeted{0};

// A start-up function runs once the command line has been parsed, and a
// flush function whenever brisko::Flush() runs (and three seconds after
// start-up, for a tool that runs that long). Both are registered while the
// module initialises.
const bool registered = [] {
  brisko::RegisterInit([] {
    if (name->empty()) {
      std::fputs("hello: -name must not be empty\n", stderr);
      brisko::platform::Exit(1);
    }
  });
  brisko::RegisterFlush([] {
    std::fprintf(stderr, "hello: %d greetings\n", greeted.load());
  });
  return true;
}();

}  // namespace

int main() {
  brisko::Init();  // a flag error or a help flag ends the tool here
  for (const std::string& greeting : *greetings) {
    std::printf("%s %s\n", greeting.c_str(), name->c_str());
    ++greeted;
  }
  std::fflush(stdout);
  brisko::Flush();
  return 0;
}
