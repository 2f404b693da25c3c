// with_abseil: a tool whose libraries declare flags with Abseil.
//
// ImportAbseilFlags() brings every ABSL_FLAG of the linked code onto the
// tool's command line, next to its own brisko flags:
//
//   $ with_abseil -name=you -count=2 -loud
//   HELLO YOU
//   HELLO YOU
#include <cctype>
#include <cstdio>
#include <string>

#include "absl/flags/flag.h"
#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "platform/abslflag/abslflag.h"

// As a library would declare them.
ABSL_FLAG(int, count, 1, "how many times to greet");
ABSL_FLAG(bool, loud, false, "greet in capitals");

namespace {

std::string* const name =
    brisko::flag::String("name", "world", "who to greet");

}  // namespace

int main() {
  brisko::abslflag::ImportAbseilFlags();  // before brisko::Init()
  brisko::Init();
  std::string line = "hello " + *name;
  if (absl::GetFlag(FLAGS_loud)) {
    for (char& c : line) c = static_cast<char>(std::toupper(c));
  }
  for (int i = 0; i < absl::GetFlag(FLAGS_count); ++i) {
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
