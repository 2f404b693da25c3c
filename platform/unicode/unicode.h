// UTF-8 decoding and encoding, and the Unicode properties this system needs.
//
//   auto [rune, size] = brisko::platform::DecodeRune(text);
//   if (rune == brisko::platform::kRuneError && size == 1) { /* bad byte */ }
//
// Properties come from utf8proc's tables of the Unicode character database.
#ifndef BRISKO_PLATFORM_UNICODE_UNICODE_H_
#define BRISKO_PLATFORM_UNICODE_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace brisko::platform {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t size;
};

// DecodeRune(text) decodes the first character of `text`. An empty text
// gives {kRuneError, 0}; a byte that does not start a valid, shortest-form
// encoding of a character (surrogates, values above U+10FFFF, overlong forms
// and truncated sequences included) gives {kRuneError, 1}.
DecodedRune DecodeRune(std::string_view text);

// AppendRune(out, rune) appends the UTF-8 encoding of `rune`; a value that
// is no valid character (a surrogate or above U+10FFFF) appends U+FFFD.
void AppendRune(std::string& out, char32_t rune);

// IsPrint(rune): the ASCII space, or a character whose general category is
// a letter, mark, number, punctuation or symbol.
bool IsPrint(char32_t rune);

// IsDecimalDigit(rune): a character of general category Nd (any script).
// Both properties are false for values that are no character (above
// U+10FFFF), and cost one table look-up.
bool IsDecimalDigit(char32_t rune);

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_UNICODE_UNICODE_H_
