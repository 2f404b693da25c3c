// A tool with flags of both registries, for the import tests: the brisko
// flag -a, and the platform registry's -x (integer, default 5), -verbose
// (boolean), -z and -y (texts). With CLASH defined it also declares a
// platform flag named a.
#include <string>

#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "platform/stdflag/stdflag.h"
#include "platform/writer/writer.h"

namespace {

std::string* const a = brisko::flag::String("a", "", "name flag");
int64_t* const x = brisko::stdflag::Int("x", 5, "a platform integer");
bool* const verbose = brisko::stdflag::Bool("verbose", false, "a platform boolean");
std::string* const z = brisko::stdflag::String("z", "zed", "declared before y");
std::string* const y = brisko::stdflag::String("y", "", "declared after z");
#ifdef CLASH
std::string* const clash = brisko::stdflag::String("a", "", "clashes with -a");
#endif

}  // namespace

int main() {
  brisko::Init();
  // A platform flag declared after the parse is never imported.
  brisko::stdflag::String("late", "", "declared after the parse");
  const bool late_imported = brisko::flag::CommandLine().Lookup("late") != nullptr;
  brisko::platform::Stdout().Write(
      "a=" + *a + " x=" + std::to_string(*x) + " verbose=" +
      (*verbose ? "true" : "false") + " z=" + *z + " y=" + *y +
      (late_imported ? " late imported" : "") + "\n");
  return 0;
}
