// Build stamp: what the build wrote into the executable when it linked it.
//
// A stamped executable carries sixteen texts: who built it, where, from which
// source tree and change, for which target, with which build tool and
// compiler, and when. The build fills them at link time (see
// cmake/BriskoStamp.cmake); when the module initialises, every text that the
// build left empty gets its default. After that they never change, so any
// thread may read them without a lock.
//
//   std::string label(brisko::build::_BUILD_TARGET);  // "//tools/x:x"
//   std::chrono::sys_seconds built = brisko::build::Time();
//   int64_t change = brisko::build::CL();
//
// The variables are plain constant-initialised data: before the module has
// initialised (constructor priority 105) they read as the empty text. Time()
// and CL() make sure the initialisation ran; code that reads the variables
// directly from an earlier initialiser calls internal::InitModule() first.
#ifndef BRISKO_BASE_BUILD_BUILD_H_
#define BRISKO_BASE_BUILD_BUILD_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace brisko::build {

// The build variables. Only the link step and internal::InitModule() write
// them; treat them as read-only. Defaults in parentheses.

// "user@host:directory" of the build ("redacted@redacted:.").
extern std::string_view _BUILD_INFO;
// Build tool and release as free text, e.g. "CMake 3.25.1 Ninja" ("unknown").
extern std::string_view _BUILD_TOOL;
// Absolute path of the root of the source tree that was built (".").
extern std::string_view _BUILD_DIRECTORY;
// Fully qualified host name of the build machine ("redacted").
extern std::string_view _BUILD_HOSTNAME;
// Build client: user, workspace name, number and kind, ":"-joined ("redacted").
extern std::string_view _BUILD_CLIENT;
// Build time in decimal seconds since the Unix epoch ("0").
extern std::string_view _BUILD_TIMESTAMP;
// Status code of the build client as signed decimal text ("unknown").
extern std::string_view _BUILD_CLIENT_MINT_STATUS;
// "//depot/" and the source tree's root name ("redacted").
extern std::string_view _BUILD_DEPOT_PATH;
// Build label: "//", the package path, ":" and the target name ("unknown").
extern std::string_view _BUILD_TARGET;
// Short name of the compiler, e.g. "gcc" or "clang" ("unknown").
extern std::string_view _BUILD_COMPILER;
// Number of the workspace snapshot that was built ("unknown").
extern std::string_view _MORV_SNAPSHOT;
// User who owns the workspace ("unknown").
extern std::string_view _MORV_USER;
// Workspace owner, "/" and workspace number ("unknown").
extern std::string_view _MORV_WORKSPACE_ID;
// Workspace name ("unknown").
extern std::string_view _MORV_WORKSPACE_NAME;
// Whether the build is verifiable, as decimal text ("0").
extern std::string_view _VERIFIABLE;
// Number of the source change that was built; no default: it stays empty
// when the build did not stamp it.
extern std::string_view _BUILD_CHANGELIST;

// Time() is the build time: _BUILD_TIMESTAMP read as whole seconds since
// 1970-01-01 00:00:00 UTC. A text that is not an optional sign followed by
// decimal digits gives the epoch; a number beyond the 64-bit range gives the
// nearest limit (seconds precision keeps every such count exact). The result
// names an instant; print it with localtime_r to see it in the local zone.
//
//   time_t built = brisko::build::Time().time_since_epoch().count();
std::chrono::sys_seconds Time();

// CL() is the change number: _BUILD_CHANGELIST read as a signed decimal, with
// 0 for an empty or malformed text and saturation at the 64-bit limits.
//
//   if (brisko::build::CL() == 0) { /* not built from a known change */ }
int64_t CL();

namespace internal {

// InitModule() gives every build variable that the build left empty its
// default from defaultValues. It reads the stamp object that the build linked
// into the executable, if any, first. Idempotent and thread-safe; runs from a
// constructor of priority 105 and may be called earlier by anyone who needs
// the variables settled.
void InitModule();

// One build variable: its name and where its text lives.
struct Variable {
  std::string_view name;
  std::string_view* text;
};

// variables: all sixteen build variables, in the order declared above.
extern const std::array<Variable, 16> variables;

// One default: the variable it applies to and its default text.
struct DefaultValue {
  std::string_view* variable;
  std::string_view text;
};

// defaultValues: the default text of every variable but _BUILD_CHANGELIST.
extern const std::array<DefaultValue, 15> defaultValues;

// parseDecimal(text) reads `text` as an optional "+" or "-" followed by one
// or more decimal digits and nothing else (no blanks, underscores or base
// prefix). Any other text gives 0. A value beyond the int64_t range gives
// INT64_MIN or INT64_MAX.
int64_t parseDecimal(std::string_view text);

}  // namespace internal
}  // namespace brisko::build

#endif  // BRISKO_BASE_BUILD_BUILD_H_
