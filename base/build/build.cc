#include "base/build/build.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>

// The stamp object. A stamped executable links one small generated object
// (cmake/BriskoStamp.cmake) that defines this array: name and text pairs,
// ending with a null name:
//
//   extern "C" const char* const brisko_build_stamp[] = {
//       "_BUILD_TARGET", "//tools/basic_tool:basic_tool", ..., nullptr};
//
// The reference is weak, so an executable without a stamp object (a test, or
// any build with stamping turned off) links and sees a null address. The
// executable exports the symbol, so this library finds it when it is a
// shared library too. Reading a definition that someone else hands over keeps
// the texts out of every static-initialisation order question: they are there
// when the process is loaded.
extern "C" {
extern const char* const brisko_build_stamp[] __attribute__((weak));
}

namespace brisko::build {

// Constant-initialised: empty until InitModule() fills them.
constinit std::string_view _BUILD_INFO;
constinit std::string_view _BUILD_TOOL;
constinit std::string_view _BUILD_DIRECTORY;
constinit std::string_view _BUILD_HOSTNAME;
constinit std::string_view _BUILD_CLIENT;
constinit std::string_view _BUILD_TIMESTAMP;
constinit std::string_view _BUILD_CLIENT_MINT_STATUS;
constinit std::string_view _BUILD_DEPOT_PATH;
constinit std::string_view _BUILD_TARGET;
constinit std::string_view _BUILD_COMPILER;
constinit std::string_view _MORV_SNAPSHOT;
constinit std::string_view _MORV_USER;
constinit std::string_view _MORV_WORKSPACE_ID;
constinit std::string_view _MORV_WORKSPACE_NAME;
constinit std::string_view _VERIFIABLE;
constinit std::string_view _BUILD_CHANGELIST;

namespace internal {

constinit const std::array<Variable, 16> variables = {{
    {"_BUILD_INFO", &_BUILD_INFO},
    {"_BUILD_TOOL", &_BUILD_TOOL},
    {"_BUILD_DIRECTORY", &_BUILD_DIRECTORY},
    {"_BUILD_HOSTNAME", &_BUILD_HOSTNAME},
    {"_BUILD_CLIENT", &_BUILD_CLIENT},
    {"_BUILD_TIMESTAMP", &_BUILD_TIMESTAMP},
    {"_BUILD_CLIENT_MINT_STATUS", &_BUILD_CLIENT_MINT_STATUS},
    {"_BUILD_DEPOT_PATH", &_BUILD_DEPOT_PATH},
    {"_BUILD_TARGET", &_BUILD_TARGET},
    {"_BUILD_COMPILER", &_BUILD_COMPILER},
    {"_MORV_SNAPSHOT", &_MORV_SNAPSHOT},
    {"_MORV_USER", &_MORV_USER},
    {"_MORV_WORKSPACE_ID", &_MORV_WORKSPACE_ID},
    {"_MORV_WORKSPACE_NAME", &_MORV_WORKSPACE_NAME},
    {"_VERIFIABLE", &_VERIFIABLE},
    {"_BUILD_CHANGELIST", &_BUILD_CHANGELIST},
}};

constinit const std::array<DefaultValue, 15> defaultValues = {{
    {&_BUILD_INFO, "redacted@redacted:."},
    {&_BUILD_TOOL, "unknown"},
    {&_BUILD_DIRECTORY, "."},
    {&_BUILD_HOSTNAME, "redacted"},
    {&_BUILD_CLIENT, "redacted"},
    {&_BUILD_TIMESTAMP, "0"},
    {&_BUILD_CLIENT_MINT_STATUS, "unknown"},
    {&_BUILD_DEPOT_PATH, "redacted"},
    {&_BUILD_TARGET, "unknown"},
    {&_BUILD_COMPILER, "unknown"},
    {&_MORV_SNAPSHOT, "unknown"},
    {&_MORV_USER, "unknown"},
    {&_MORV_WORKSPACE_ID, "unknown"},
    {&_MORV_WORKSPACE_NAME, "unknown"},
    {&_VERIFIABLE, "0"},
}};

namespace {

constinit std::once_flag init_once;

// Copies the stamped texts into their variables. Unknown names are skipped,
// so an old stamp object never breaks a newer library.
void applyStamp(const char* const* stamp) {
  if (stamp == nullptr) return;
  for (; stamp[0] != nullptr && stamp[1] != nullptr; stamp += 2) {
    std::string_view name(stamp[0]);
    for (const Variable& v : variables) {
      if (v.name == name) *v.text = std::string_view(stamp[1]);
    }
  }
}

}  // namespace

void InitModule() {
  std::call_once(init_once, [] {
    applyStamp(brisko_build_stamp);
    for (const DefaultValue& d : defaultValues) {
      // Only the empty text counts as unstamped: a lone blank is kept.
      if (d.variable->empty()) *d.variable = d.text;
    }
  });
}

int64_t parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate towards the sign so that INT64_MIN is reachable exactly.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (char c : text) {
    int digit = c - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace internal

std::chrono::sys_seconds Time() {
  internal::InitModule();
  return std::chrono::sys_seconds(
      std::chrono::seconds(internal::parseDecimal(_BUILD_TIMESTAMP)));
}

int64_t CL() {
  internal::InitModule();
  return internal::parseDecimal(_BUILD_CHANGELIST);
}

namespace {

// Runs before the default-priority initialisers of every module that reads
// the stamp; modules with earlier work call InitModule() themselves.
__attribute__((constructor(105))) void initBuildModule() {
  internal::InitModule();
}

}  // namespace
}  // namespace brisko::build
