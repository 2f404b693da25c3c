// Instructions per flag of each flag operation, counted by Valgrind's
// callgrind rather than timed, so that the growth with N shows the
// algorithm and not the caches of the machine:
//
//   bench/instructions.sh [BUILD_DIR]
//
// runs this program under callgrind and prints a table. Each operation runs
// once per N on a set made for it, with callgrind's collection switched on
// around the operation alone, and its count is dumped under the name
// "<operation>/<N>". Outside Valgrind the program runs the same operations
// and the markers do nothing.
#include <valgrind/callgrind.h>

#include <string>
#include <utility>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "bench/flag_sets.h"

namespace {

namespace flag = brisko::flag;
using brisko::bench::OwnedFlagSet;
using brisko::bench::Texts;
using brisko::bench::TextsFor;

// Runs `operation` with collection on, then dumps the count as `name`.
template <typename Operation>
void Count(const std::string& name, Operation operation) {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  operation();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name.c_str());
}

}  // namespace

int main() {
  flag::internal::SetTestMode(true);  // help returns instead of exiting
  for (size_t n : {size_t{16}, size_t{1024}, size_t{65536}}) {
    const Texts& texts = TextsFor(n);
    std::string suffix = "/";  // (not "/" + ...: a false -Wrestrict in g++ 12)
    suffix += std::to_string(n);
    {
      OwnedFlagSet set;
      Count("declare" + suffix, [&] { set.Declare(texts.names, texts.usages); });
    }
    OwnedFlagSet set;
    set.Declare(texts.names, texts.usages);
    std::vector<std::string> arguments = texts.arguments;
    Count("parse" + suffix,
          [&] { (void)set.set().Parse(std::move(arguments)); });
    Count("helpfull" + suffix, [&] { flag::defaultUsage(set.set()); });
    Count("helpxml" + suffix, [&] { (void)set.set().helpXML(); });
    Count("help_pattern" + suffix,
          [&] { set.set().help(true, "1 for this"); });
    Count("help_default" + suffix, [&] { set.set().help(false, ""); });
  }
  return 0;
}
