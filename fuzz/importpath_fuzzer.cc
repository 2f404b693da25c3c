// Fuzzes the name rules of importpath::ImportPath over a fake call stack.
//
// Input: the first byte chooses `skip` (-2 to 11); the rest, cut at every
// zero byte, are the names of the frames at depths 0, 1, 2, ...; an empty
// piece is a frame whose function cannot be named. Frames past the last
// piece are missing.
//
// Properties:
//   1. ImportPath never fails and agrees with the reference below, written
//      here from the rules: the name to use (the first name, or a
//      second-compiler name found at depths 3 to 8 when the first name has
//      no "/"); a second-compiler name gives "main" or its demangled form
//      up to the first "."; an initialiser name gives the part before its
//      last ".init"; otherwise the part before the last ".", or "???".
//   2. Whatever the names, the result is "???", or "main" for the
//      main-initialiser symbol, or text taken from the front of the name to
//      use: for an ordinary name, the result followed by "." is a prefix of
//      it; for a second-compiler name, the result is a prefix of its
//      demangled form that holds no ".".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/importpath/importpath.h"
#include "base/mangledpath/mangledpath.h"
#include "fuzz/fuzz_check.h"
#include "platform/callstack/callstack.h"
#include "platform/unicode/unicode.h"

namespace {

class FakeStack final : public brisko::platform::Stack {
 public:
  explicit FakeStack(std::vector<std::string> names) : names_(std::move(names)) {}
  std::optional<std::string> FunctionAt(int depth) const override {
    if (depth < 0 || static_cast<size_t>(depth) >= names_.size()) {
      return std::nullopt;
    }
    return names_[static_cast<size_t>(depth)];
  }

 private:
  std::vector<std::string> names_;
};

bool AltName(std::string_view name) {
  return name.starts_with("brisko3..z2f") || name.starts_with("brisko3_") ||
         name.ends_with("..import") ||
         name == brisko::importpath::kMainInitSymbol;
}

// InitAt(name, i): the ".init" at `i` ends the name, or is followed by
// ".ializers", or by "." or U+00B7 and then decimal digits only.
bool InitAt(std::string_view name, size_t i) {
  std::string_view rest = name.substr(i + 5);
  if (rest.empty() || rest == ".ializers") return true;
  if (rest.starts_with(".")) {
    rest.remove_prefix(1);
  } else if (rest.starts_with("\xC2\xB7")) {
    rest.remove_prefix(2);
  } else {
    return false;
  }
  while (!rest.empty()) {
    const auto [rune, size] = brisko::platform::DecodeRune(rest);
    if (rune == brisko::platform::kRuneError && size == 1) return false;
    if (!brisko::platform::IsDecimalDigit(rune)) return false;
    rest.remove_prefix(size);
  }
  return true;
}

std::string NameToUse(const std::vector<std::string>& names, size_t first) {
  const std::string& first_name = names[first];
  if (first_name.find('/') != std::string::npos) return first_name;
  std::string current = first_name;
  for (size_t depth = 3; depth <= 9; ++depth) {
    if (AltName(current)) return current;
    if (depth >= names.size()) break;
    if (!names[depth].empty()) current = names[depth];
  }
  return first_name;
}

std::string Reference(const std::vector<std::string>& names, int skip) {
  if (skip < 0 || static_cast<size_t>(skip) >= names.size()) return "???";
  const std::string name = NameToUse(names, static_cast<size_t>(skip));
  if (AltName(name)) {
    if (name == brisko::importpath::kMainInitSymbol) return "main";
    const std::string path = brisko::mangledpath::DemanglePackagePath(name);
    return path.substr(0, path.find('.'));
  }
  const size_t init = name.rfind(".init");
  if (init != std::string::npos && InitAt(name, init)) return name.substr(0, init);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "???" : name.substr(0, dot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const int skip = static_cast<uint8_t>(input[0]) % 14 - 2;
  std::vector<std::string> names;
  std::string_view rest = input.substr(1);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    names.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  const FakeStack stack(names);
  const std::string got = brisko::importpath::ImportPath(skip, stack);
  const std::string want = Reference(names, skip);
  FUZZ_CHECK_MSG(got == want, input,
                 "ImportPath gave " + brisko::fuzz::Printable(got) + ", want " +
                     brisko::fuzz::Printable(want));

  if (got != "???") {
    FUZZ_CHECK(skip >= 0 && static_cast<size_t>(skip) < names.size(), input);
    const std::string name = NameToUse(names, static_cast<size_t>(skip));
    if (name == brisko::importpath::kMainInitSymbol) {
      FUZZ_CHECK(got == "main", input);
    } else if (AltName(name)) {
      const std::string path = brisko::mangledpath::DemanglePackagePath(name);
      FUZZ_CHECK(path.starts_with(got) && got.find('.') == std::string::npos,
                 input);
    } else {
      FUZZ_CHECK(name.starts_with(got + "."), input);
    }
  }
  return 0;
}
