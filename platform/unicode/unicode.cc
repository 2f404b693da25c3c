#include "platform/unicode/unicode.h"

#include <utf8proc.h>

namespace brisko::platform {
namespace {

// The range that the second byte of a multi-byte sequence must lie in. It is
// 80..BF except right after the lead bytes whose encodings would otherwise be
// overlong (E0, F0), a surrogate (ED) or above U+10FFFF (F4).
struct SecondByteRange {
  unsigned char low;
  unsigned char high;
};

constexpr SecondByteRange SecondByteRangeFor(unsigned char lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

// Number of bytes in the sequence that `lead` starts, or 0 for a byte that
// cannot start one (a continuation byte, C0, C1 and F5..FF).
constexpr size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

constexpr bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

utf8proc_category_t CategoryOf(char32_t rune) {
  if (rune > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(rune));
}

}  // namespace

DecodedRune DecodeRune(std::string_view text) {
  if (text.empty()) return {kRuneError, 0};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = bytes[0];
  const size_t length = SequenceLength(lead);
  if (length == 1) return {lead, 1};
  if (length == 0 || text.size() < length) return {kRuneError, 1};
  const SecondByteRange second = SecondByteRangeFor(lead);
  if (bytes[1] < second.low || bytes[1] > second.high) return {kRuneError, 1};
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return {kRuneError, 1};
  }
  char32_t rune;
  switch (length) {
    case 2:
      rune = (char32_t{lead} & 0x1F) << 6 | (bytes[1] & 0x3F);
      break;
    case 3:
      rune = (char32_t{lead} & 0x0F) << 12 | char32_t{bytes[1] & 0x3Fu} << 6 |
             (bytes[2] & 0x3F);
      break;
    default:
      rune = (char32_t{lead} & 0x07) << 18 | char32_t{bytes[1] & 0x3Fu} << 12 |
             char32_t{bytes[2] & 0x3Fu} << 6 | (bytes[3] & 0x3F);
      break;
  }
  return {rune, length};
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune > kMaxRune || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kRuneError;
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | (rune >> 6)),
                           static_cast<char>(0x80 | (rune & 0x3F))};
    out.append(bytes, 2);
  } else if (rune < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (rune >> 12)),
                           static_cast<char>(0x80 | ((rune >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (rune & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {static_cast<char>(0xF0 | (rune >> 18)),
                           static_cast<char>(0x80 | ((rune >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((rune >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (rune & 0x3F))};
    out.append(bytes, 4);
  }
}

bool IsPrint(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  const utf8proc_category_t category = CategoryOf(rune);
  // Letters (Lu..Lo), marks (Mn..Me), numbers (Nd..No), punctuation
  // (Pc..Po) and symbols (Sm..So) are consecutive in utf8proc's numbering.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

bool IsDecimalDigit(char32_t rune) {
  if (rune < 0x80) return rune >= '0' && rune <= '9';
  return CategoryOf(rune) == UTF8PROC_CATEGORY_ND;
}

}  // namespace brisko::platform
