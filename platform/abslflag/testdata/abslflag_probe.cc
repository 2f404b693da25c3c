// A tool with flags of both kinds, for the Abseil import tests: the brisko
// flag -a, and the Abseil flags -count (int, default 3) and -loud (bool).
// It prints the three values as the tool reads them.
//
// With LINK_ABSEIL_PARSE it also references Abseil's command-line parser,
// so that Abseil's own flags (--flagfile, --undefok, ...) are registered.
// With CLASH it declares an Abseil flag named a.
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "platform/abslflag/abslflag.h"
#include "platform/writer/writer.h"

#ifdef LINK_ABSEIL_PARSE
#include "absl/flags/parse.h"
#endif

ABSL_FLAG(int, count, 3, "how many times");
ABSL_FLAG(bool, loud, false, "shout the greeting");
#ifdef CLASH
ABSL_FLAG(std::string, a, "", "clashes with -a");
#endif

namespace {

std::string* const a = brisko::flag::String("a", "", "name flag");

}  // namespace

#ifdef LINK_ABSEIL_PARSE
// With external linkage, so that the linker keeps Abseil's parser, and with
// it the flags that the parser declares.
std::vector<char*> (*abseil_parse)(int, char**) = &absl::ParseCommandLine;
#endif

int main() {
  brisko::abslflag::ImportAbseilFlags();
  brisko::Init();
  brisko::platform::Stdout().Write(
      "a=" + *a + " count=" + std::to_string(absl::GetFlag(FLAGS_count)) +
      " loud=" + (absl::GetFlag(FLAGS_loud) ? "true" : "false") + "\n");
  return 0;
}
