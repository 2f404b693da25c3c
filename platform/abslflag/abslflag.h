// Abseil flags on the brisko command line.
//
// Libraries that a tool links may declare their flags with Abseil's
// ABSL_FLAG. ImportAbseilFlags() declares every such flag in the platform
// flag registry (platform/stdflag); brisko::Init() then imports the
// registry's flags into the tool's command line like any other platform
// flag. One command line sets both kinds, and the help listings show the
// Abseil flags as imported flags (module "imported", default without
// quotes, no type in -helpxml):
//
//   ABSL_FLAG(int, retries, 3, "attempts before giving up");
//
//   int main() {
//     brisko::abslflag::ImportAbseilFlags();  // before brisko::Init()
//     brisko::Init();                          // -retries=5 lands in Abseil
//     int retries = absl::GetFlag(FLAGS_retries);
//   }
//
// What is imported: every flag of Abseil's registry (absl::GetAllFlags())
// at the time of the call, except retired flags and the flags that
// Abseil's own flags library declares for its own command-line parser
// (--flagfile, --fromenv, --tryfromenv, --undefok and the --help family,
// present when absl::flags_parse or absl::flags_usage is linked in). Those
// act only inside absl::ParseCommandLine, which a brisko tool does not call,
// and --undefok would clash with brisko's own -undefok. Link absl::flags for
// ABSL_FLAG and absl::flags_reflection for the import; a brisko tool has no
// use for absl::flags_parse.
//
// Each imported flag keeps its value in Abseil: a value from the command
// line is parsed by Abseil's own parser for the flag's type (an error is
// Abseil's message, reported by brisko as an invalid value), absl::GetFlag
// reads it, and a flag of type bool is a boolean flag for the parser
// ("-verbose", "-noverbose").
//
// An Abseil flag named like a flag of the platform registry is a fatal
// error ("flag redefined: <name>"), and one named like a flag of the tool
// is fatal when brisko::Init() imports it, as for every platform flag.
// Confined to the main thread, like the registries.
#ifndef BRISKO_PLATFORM_ABSLFLAG_ABSLFLAG_H_
#define BRISKO_PLATFORM_ABSLFLAG_ABSLFLAG_H_

#include <cstddef>
#include <string_view>

namespace brisko::abslflag {

// ImportAbseilFlags() declares, in stdflag::CommandLine(), every Abseil flag
// that it has not declared before (see above for the ones left out), and
// returns how many it declared now. Call it before brisko::Init(): flags
// declared after the command line was parsed are never set from it. A
// second call declares only flags that appeared since, for example in a
// library loaded in between.
//
//   brisko::abslflag::ImportAbseilFlags();
//   brisko::Init();
size_t ImportAbseilFlags();

namespace internal {

// IsAbseilOwnFlag(filename): whether a flag declared in the source file
// `filename` belongs to Abseil's own flags library, its file being under a
// folder "absl/flags/" ("./absl/flags/parse.cc").
bool IsAbseilOwnFlag(std::string_view filename);

}  // namespace internal
}  // namespace brisko::abslflag

#endif  // BRISKO_PLATFORM_ABSLFLAG_ABSLFLAG_H_
