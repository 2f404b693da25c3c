#include "base/importpath/importpath.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/mangledpath/mangledpath.h"
#include "platform/callstack/callstack.h"
#include "platform/unicode/unicode.h"

namespace brisko::importpath {
namespace internal {

bool isAltCompilerName(std::string_view name) {
  return mangledpath::HasMangledPackagePath(name) ||
         name.starts_with("brisko3_") || name.ends_with("..import") ||
         name == kMainInitSymbol;
}

bool isInitFunction(std::string_view name, size_t i) {
  constexpr std::string_view kInit = ".init";
  if (i > name.size() || name.size() - i < kInit.size()) return false;
  std::string_view rest = name.substr(i + kInit.size());
  if (rest.empty() || rest == ".ializers") return true;
  // A numbered initialiser: "." or a middle dot, then decimal digits only.
  constexpr std::string_view kMiddleDot = "\xC2\xB7";  // U+00B7
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
  } else if (rest.starts_with(kMiddleDot)) {
    rest.remove_prefix(kMiddleDot.size());
  } else {
    return false;
  }
  while (!rest.empty()) {
    const platform::DecodedRune decoded = platform::DecodeRune(rest);
    // An invalid byte decodes as U+FFFD, which is no digit.
    if (!platform::IsDecimalDigit(decoded.rune)) return false;
    rest.remove_prefix(decoded.size);
  }
  return true;
}

std::string altImportPath(std::string_view name) {
  if (name == kMainInitSymbol) return "main";
  const std::string path = mangledpath::DemanglePackagePath(name);
  return path.substr(0, path.find('.'));
}

}  // namespace internal

namespace {

// The deepest frame that the search for a second-compiler name fetches.
constexpr int kLastSearchDepth = 9;

// The name to use for the frame whose function is `first_name`: a name of
// the second compiler found among the frames at depths 3 to 8 when
// `first_name` has no "/" (that compiler's names never do), `first_name`
// otherwise. Each name is tested before the next frame is fetched, so the
// frame at kLastSearchDepth is fetched but never tested.
std::string NameToUse(const std::string& first_name,
                      const platform::Stack& stack) {
  if (first_name.find('/') != std::string::npos) return first_name;
  std::string current = first_name;
  for (int depth = 3; depth <= kLastSearchDepth; ++depth) {
    if (internal::isAltCompilerName(current)) return current;
    std::optional<std::string> next = stack.FunctionAt(depth);
    if (!next.has_value()) break;
    // A frame whose function cannot be named leaves the current name.
    if (!next->empty()) current = std::move(*next);
  }
  return first_name;
}

}  // namespace

std::string ImportPath(int skip, const platform::Stack& stack) {
  const std::optional<std::string> first_name = stack.FunctionAt(skip);
  if (!first_name.has_value()) return "???";
  const std::string name = NameToUse(*first_name, stack);
  if (internal::isAltCompilerName(name)) return internal::altImportPath(name);

  const size_t init = name.rfind(".init");
  if (init != std::string::npos && internal::isInitFunction(name, init)) {
    return name.substr(0, init);
  }
  const size_t last_dot = name.rfind('.');
  if (last_dot == std::string::npos) return "???";
  return name.substr(0, last_dot);
}

std::string ImportPath(int skip) {
  platform::ScopedFrame self("base/importpath.ImportPath");
  return ImportPath(skip, platform::CurrentStack());
}

}  // namespace brisko::importpath
