#include "base/mangledpath/mangledpath.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode/unicode.h"

namespace brisko::mangledpath {
namespace internal {

std::optional<int32_t> hexDigitsToRune(std::string_view digits) {
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // The magnitude may reach 2^31 for a negative number; 64 bits hold any
  // partial value below the limit checked at each step.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace internal

namespace {

// The number of hexadecimal digits that follow an escape's letter, or 0 for
// a byte that is no escape letter.
size_t EscapeDigitCount(char letter) {
  switch (letter) {
    case 'z':
      return 2;
    case 'u':
      return 4;
    case 'U':
      return 8;
    default:
      return 0;
  }
}

}  // namespace

bool HasMangledPackagePath(std::string_view name) {
  return name.starts_with(kNewFormPrefix);
}

std::string DemanglePackagePath(std::string_view mangled_name) {
  if (HasMangledPackagePath(mangled_name)) return NewDemangle(mangled_name);
  return OldDemangle(mangled_name);
}

std::string NewDemangle(std::string_view mangled_name) {
  const size_t size = mangled_name.size();
  std::string result;
  result.reserve(size);
  size_t i = 0;
  while (i < size) {
    if (i + 2 < size && mangled_name[i] == '.' && mangled_name[i + 1] == '.') {
      const size_t digit_count = EscapeDigitCount(mangled_name[i + 2]);
      const size_t digits_start = i + 3;
      if (digit_count != 0 && size - digits_start >= digit_count) {
        const std::optional<int32_t> code = internal::hexDigitsToRune(
            mangled_name.substr(digits_start, digit_count));
        if (!code.has_value() || *code == 0xFFFD) {
          return std::string(mangled_name);
        }
        // A negative number, a surrogate or a number above U+10FFFF is no
        // character; AppendRune writes U+FFFD for the last two.
        platform::AppendRune(result, *code < 0 ? platform::kRuneError
                                               : static_cast<char32_t>(*code));
        i = digits_start + digit_count;
        continue;
      }
    }
    platform::AppendRune(result,
                         static_cast<char32_t>(
                             static_cast<unsigned char>(mangled_name[i])));
    ++i;
  }
  return result;
}

std::string OldDemangle(std::string_view mangled_name) {
  std::string result(mangled_name);
  for (char& c : result) {
    if (c == '_') c = '/';
  }
  return result;
}

}  // namespace brisko::mangledpath
