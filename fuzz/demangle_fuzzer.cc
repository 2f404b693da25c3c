// Fuzzes the demangling of second-compiler module paths
// (mangledpath::NewDemangle, OldDemangle, DemanglePackagePath) with
// arbitrary bytes.
//
// Properties:
//   1. NewDemangle agrees with the reference below, written here from the
//      rules of the new form: ".." and "z" with two, "u" with four, or "U"
//      with eight more bytes start an escape whose digits are a hexadecimal
//      number (optional sign) in the signed 32-bit range; a character code
//      is appended in UTF-8 (U+FFFD for a value that is no character); an
//      escape whose digits are no such number, or encode 0xFFFD, gives the
//      whole input back unchanged; every other byte is appended as the
//      character with that code (Latin-1 to UTF-8).
//   2. Whenever NewDemangle does not give its input back unchanged, its
//      result is valid UTF-8.
//   3. OldDemangle replaces every "_" with "/" and changes nothing else.
//   4. DemanglePackagePath is NewDemangle for a name that begins with
//      "brisko3..z2f" and OldDemangle for any other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/mangledpath/mangledpath.h"
#include "fuzz/fuzz_check.h"
#include "platform/unicode/unicode.h"

namespace {

// Hex(digits): the digits as a number with an optional sign, when every
// character is a hexadecimal digit (either case), there is at least one,
// and the value fits a signed 32-bit integer.
std::optional<int64_t> Hex(std::string_view digits) {
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + d;  // at most eight digits: no overflow
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

void AppendUtf8(std::string& out, int64_t code) {
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    code = 0xFFFD;
  }
  const auto c = static_cast<uint32_t>(code);
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// ReferenceNewDemangle(name): the reference of property 1; `unchanged` is
// set when the input comes back as it was.
std::string ReferenceNewDemangle(std::string_view name, bool& unchanged) {
  unchanged = false;
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    size_t digits = 0;
    if (i + 2 < name.size() && name[i] == '.' && name[i + 1] == '.') {
      const char kind = name[i + 2];
      const size_t want = kind == 'z' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
      if (want != 0 && name.size() - (i + 3) >= want) digits = want;
    }
    if (digits == 0) {
      AppendUtf8(out, static_cast<uint8_t>(name[i]));
      ++i;
      continue;
    }
    const std::optional<int64_t> code = Hex(name.substr(i + 3, digits));
    if (!code.has_value() || *code == 0xFFFD) {
      unchanged = true;
      return std::string(name);
    }
    AppendUtf8(out, *code);
    i += 3 + digits;
  }
  return out;
}

bool ValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const auto [rune, size] = brisko::platform::DecodeRune(text);
    if (rune == brisko::platform::kRuneError && size == 1) return false;
    text.remove_prefix(size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mp = brisko::mangledpath;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string got = mp::NewDemangle(input);
  bool unchanged = false;
  const std::string want = ReferenceNewDemangle(input, unchanged);
  FUZZ_CHECK_MSG(got == want, input,
                 "NewDemangle gave " + brisko::fuzz::Printable(got) +
                     ", want " + brisko::fuzz::Printable(want));
  if (!unchanged) FUZZ_CHECK(ValidUtf8(got), input);

  std::string old_want(input);
  for (char& c : old_want) {
    if (c == '_') c = '/';
  }
  const std::string old_got = mp::OldDemangle(input);
  FUZZ_CHECK(old_got == old_want, input);

  const bool new_form = input.starts_with(mp::kNewFormPrefix);
  FUZZ_CHECK(mp::HasMangledPackagePath(input) == new_form, input);
  FUZZ_CHECK(mp::DemanglePackagePath(input) == (new_form ? got : old_got),
             input);
  return 0;
}
