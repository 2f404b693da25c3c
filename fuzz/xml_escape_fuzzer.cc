// Fuzzes the escaping of XML element text (platform::EscapeText) with
// arbitrary bytes.
//
// Properties:
//   1. The output is valid UTF-8 (checked by the decoder below, which is
//      written here independently of the platform's).
//   2. It holds no raw markup and no control character: no "<", ">", quote,
//      apostrophe or byte below space, no U+FFFE or U+FFFF, and every "&"
//      starts one of the eight references the escaping writes.
//   3. Unescaping it gives back the input with U+FFFD exactly where the
//      escaping must replace: each byte that is not part of a valid,
//      shortest-form UTF-8 encoding of a character (surrogates and values
//      above U+10FFFF count as invalid, byte by byte), and each character
//      outside XML's range (U+0000 to U+0008, U+000B, U+000C, U+000E to
//      U+001F, U+FFFE, U+FFFF). Everything else, DEL, other non-ASCII text
//      and a correctly encoded U+FFFD included, stays as it was.
//   4. AppendEscaped appends exactly EscapeText.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/xml/xml.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// DecodeUtf8(text, rune): the length of the valid, shortest-form encoding
// of one character at the start of `text`, storing the character in
// `rune`; 0 when the first byte starts no such encoding.
size_t DecodeUtf8(std::string_view text, uint32_t& rune) {
  const auto byte = [&](size_t i) {
    return static_cast<uint8_t>(text[i]);
  };
  const auto continuation = [&](size_t i) {
    return i < text.size() && (byte(i) & 0xC0) == 0x80;
  };
  if (text.empty()) return 0;
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  size_t length;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, min = 0x80, rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, min = 0x800, rune = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, min = 0x10000, rune = b0 & 0x07;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF
  }
  for (size_t i = 1; i < length; ++i) {
    if (!continuation(i)) return 0;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool OutsideXmlRange(uint32_t rune) {
  return (rune <= 0x08) || rune == 0x0B || rune == 0x0C ||
         (rune >= 0x0E && rune <= 0x1F) || rune == 0xFFFE || rune == 0xFFFF;
}

// Expected(input): the input with U+FFFD where the escaping must replace.
std::string Expected(std::string_view input) {
  std::string out;
  size_t i = 0;
  while (i < input.size()) {
    uint32_t rune = 0;
    const size_t length = DecodeUtf8(input.substr(i), rune);
    if (length == 0) {
      out += kReplacement;
      ++i;
    } else {
      out += OutsideXmlRange(rune) ? kReplacement : input.substr(i, length);
      i += length;
    }
  }
  return out;
}

// Unescape(text, out): replaces the references that the escaping writes.
// Returns "" on success, or what is wrong with `text`.
std::string Unescape(std::string_view text, std::string& out) {
  static constexpr struct {
    std::string_view reference;
    char character;
  } kReferences[] = {
      {"&#34;", '"'}, {"&#39;", '\''}, {"&amp;", '&'},  {"&lt;", '<'},
      {"&gt;", '>'},  {"&#x9;", '\t'}, {"&#xA;", '\n'}, {"&#xD;", '\r'},
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& r : kReferences) {
      if (text.substr(i).starts_with(r.reference)) {
        out.push_back(r.character);
        i += r.reference.size();
        known = true;
        break;
      }
    }
    if (!known) return "\"&\" that starts no known reference at " + std::to_string(i);
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string escaped = brisko::platform::EscapeText(input);

  size_t i = 0;
  while (i < escaped.size()) {
    uint32_t rune = 0;
    const size_t length = DecodeUtf8(std::string_view(escaped).substr(i), rune);
    FUZZ_CHECK_MSG(length > 0, input,
                   "invalid UTF-8 in the output at " + std::to_string(i) +
                       ": " + brisko::fuzz::Printable(escaped));
    FUZZ_CHECK_MSG(rune >= 0x20 && rune != '<' && rune != '>' &&
                       rune != '"' && rune != '\'' && rune != 0xFFFE &&
                       rune != 0xFFFF,
                   input,
                   "raw markup or control character in the output at " +
                       std::to_string(i) + ": " +
                       brisko::fuzz::Printable(escaped));
    i += length;
  }

  std::string unescaped;
  const std::string problem = Unescape(escaped, unescaped);
  FUZZ_CHECK_MSG(problem.empty(), input,
                 problem + " in " + brisko::fuzz::Printable(escaped));
  const std::string expected = Expected(input);
  FUZZ_CHECK_MSG(unescaped == expected, input,
                 "unescaped to " + brisko::fuzz::Printable(unescaped) +
                     ", want " + brisko::fuzz::Printable(expected));

  std::string appended = "<a>";
  brisko::platform::AppendEscaped(appended, input);
  FUZZ_CHECK(appended == "<a>" + escaped, input);
  return 0;
}
