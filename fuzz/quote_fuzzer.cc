// Fuzzes %q quoting (platform::Quote) with arbitrary bytes.
//
// Properties:
//   1. The output is a double quote, a body, and a double quote.
//   2. The body holds printable ASCII and printable, correctly encoded
//      UTF-8 only: no control character, no DEL, no byte of a broken
//      sequence, no non-printable character.
//   3. The body is in canonical form: a character is escaped exactly when it
//      must be, and by the escape the format prescribes for it (\" and \\;
//      \a \b \f \n \r \t \v; \xHH for other bytes below space, DEL and each
//      byte that is not valid UTF-8; \uHHHH below U+10000 and \UHHHHHHHH
//      above for other non-printable characters; lowercase hex digits).
//   4. Unquoting the output with the small unquoter below gives back the
//      input exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/format/format.h"
#include "platform/unicode/unicode.h"

namespace {

using brisko::platform::DecodeRune;
using brisko::platform::IsPrint;
using brisko::platform::kRuneError;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case digits are not canonical
}

// Unquote(body, out, raw_bytes): decodes the escapes of `body` (the text
// between the quotes) into `out`, checking on the way that the body is
// canonical. `raw_bytes` gets the positions in `out` of bytes at or above
// 0x80 that came from \x escapes; the caller checks that each stands where
// the input is not valid UTF-8. Returns "" on success, or what is wrong.
std::string Unquote(std::string_view body, std::string& out,
                    std::vector<size_t>& raw_bytes) {
  size_t i = 0;
  while (i < body.size()) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (c != '\\') {
      if (c < 0x80) {
        if (c < 0x20 || c == 0x7f || c == '"') {
          return "raw byte that needs an escape at " + std::to_string(i);
        }
        out.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      const auto [rune, size] = DecodeRune(body.substr(i));
      if (rune == kRuneError && size == 1) {
        return "invalid UTF-8 in the output at " + std::to_string(i);
      }
      if (!IsPrint(rune)) {
        return "non-printable character left raw at " + std::to_string(i);
      }
      out.append(body.substr(i, size));
      i += size;
      continue;
    }
    if (i + 1 >= body.size()) return "backslash at the end";
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case '"': out.push_back('"'); continue;
      case '\\': out.push_back('\\'); continue;
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      default: break;
    }
    const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0) return std::string("unknown escape \\") + e;
    if (i + digits > body.size()) return "escape cut short";
    uint32_t value = 0;
    for (size_t k = 0; k < digits; ++k) {
      const int d = HexDigit(body[i + k]);
      if (d < 0) return "escape digit that is not lowercase hex";
      value = value * 16 + static_cast<uint32_t>(d);
    }
    i += digits;
    if (e == 'x') {
      const bool has_named_escape = value == '\a' || value == '\b' ||
                                    value == '\f' || value == '\n' ||
                                    value == '\r' || value == '\t' ||
                                    value == '\v';
      if (value < 0x80 && (value >= 0x20 && value != 0x7f)) {
        return "\\x escape of a printable ASCII byte";
      }
      if (has_named_escape) return "\\x escape of a byte with a named escape";
      if (value >= 0x80) raw_bytes.push_back(out.size());
      out.push_back(static_cast<char>(value));
      continue;
    }
    // \u and \U: a valid character that is not printable and needs more
    // than one byte (single bytes are written \x).
    if (value < 0x80) return "\\u or \\U escape of an ASCII character";
    if (value > brisko::platform::kMaxRune ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return "\\u or \\U escape of a value that is no character";
    }
    if (IsPrint(value)) return "escape of a printable character";
    if ((e == 'u') != (value < 0x10000)) return "\\u and \\U swapped";
    brisko::platform::AppendRune(out, value);
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = brisko::platform::Quote(input);

  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
             input);
  const std::string_view body =
      std::string_view(quoted).substr(1, quoted.size() - 2);

  std::string unquoted;
  std::vector<size_t> raw_bytes;
  const std::string problem = Unquote(body, unquoted, raw_bytes);
  FUZZ_CHECK_MSG(problem.empty(), input,
                 problem + " in " + brisko::fuzz::Printable(quoted));
  FUZZ_CHECK_MSG(unquoted == input, input,
                 "unquoted to " + brisko::fuzz::Printable(unquoted));
  // A byte at or above 0x80 written as \x must be one that does not start a
  // valid encoding where it stands.
  for (size_t pos : raw_bytes) {
    const auto [rune, size] = DecodeRune(input.substr(pos));
    FUZZ_CHECK_MSG(rune == kRuneError && size == 1, input,
                   "\\x escape of a byte that starts valid UTF-8 at " +
                       std::to_string(pos));
  }
  // AppendQuoted is Quote appended to what is there.
  std::string appended = "prefix";
  brisko::platform::AppendQuoted(appended, input);
  FUZZ_CHECK(appended == "prefix" + quoted, input);
  return 0;
}
