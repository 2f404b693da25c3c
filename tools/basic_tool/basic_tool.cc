// basic_tool: the reference tool of the base library.
//
// It declares a required text flag -a and an optional one -b, runs the
// start-up sequence, and reports both values:
//
//   $ basic_tool -a x -b y
//   GOT value for -a x
//   GOT value for -b y
//
// Status 1 when -a is missing or empty, or when it is exactly "BAR";
// otherwise 0. Everything else in a run (flag parsing, help listings, the
// usage record) comes from the base library.
#include <string>

#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "platform/fatal/fatal.h"
#include "platform/writer/writer.h"

namespace {

// Declared while the tool's module initialises, after every module of the
// base library; the declaring module is "main".
std::string* const a = brisko::flag::String("a", "", "name flag");
std::string* const b = brisko::flag::String("b", "", "other string flag");

}  // namespace

int main() {
  brisko::Init();
  if (a->empty()) {
    brisko::platform::Stderr().Write("Parameter -a required.\n");
    brisko::platform::Exit(1);
  }
  brisko::platform::Stdout().Write("GOT value for -a " + *a + "\n");
  if (!b->empty()) {
    brisko::platform::Stdout().Write("GOT value for -b " + *b + "\n");
  }
  if (*a == "BAR") brisko::platform::Exit(1);
  return 0;
}
