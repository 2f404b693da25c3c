#include "platform/format/format.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "platform/unicode/unicode.h"

namespace brisko::platform {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendDecimal(std::string& out, int64_t number) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  (void)ec;  // 24 bytes hold every int64_t.
  out.append(buffer, end);
}

// Appends "%!<verb>(<kind>=<value>)", the mark of an argument that the verb
// cannot print.
void AppendBadVerb(std::string& out, char verb, const FormatArg& arg) {
  out.append("%!");
  out.push_back(verb);
  if (arg.is_int()) {
    out.append("(int=");
    AppendDecimal(out, arg.number());
  } else {
    out.append("(string=");
    out.append(arg.text());
  }
  out.push_back(')');
}

// Appends `prefix` followed by the low `digits` hex digits of `value`.
void AppendHexEscape(std::string& out, char prefix, uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

// True for the bytes that stand for themselves inside quotes: printable
// ASCII other than the quote and the backslash.
constexpr bool IsPlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

}  // namespace

std::string Format(std::string_view format,
                   std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  const FormatArg* next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    if (percent + 1 == format.size()) {
      out.append("%!(NOVERB)");
      break;
    }
    const char verb = format[percent + 1];
    i = percent + 2;
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next == args.end()) {
      out.append("%!");
      out.push_back(verb);
      out.append("(MISSING)");
      continue;
    }
    const FormatArg& arg = *next++;
    switch (verb) {
      case 's':
        if (arg.is_int()) {
          AppendBadVerb(out, verb, arg);
        } else {
          out.append(arg.text());
        }
        break;
      case 'v':
        if (arg.is_int()) {
          AppendDecimal(out, arg.number());
        } else {
          out.append(arg.text());
        }
        break;
      case 'd':
        if (arg.is_int()) {
          AppendDecimal(out, arg.number());
        } else {
          AppendBadVerb(out, verb, arg);
        }
        break;
      case 'q':
        if (arg.is_int()) {
          AppendBadVerb(out, verb, arg);
        } else {
          AppendQuoted(out, arg.text());
        }
        break;
      default:
        AppendBadVerb(out, verb, arg);
        break;
    }
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

void AppendQuoted(std::string& out, std::string_view text) {
  // Most texts need no escape at all: make room for them and a few escapes
  // at once, without giving up the geometric growth of repeated appends.
  const size_t wanted = out.size() + text.size() + text.size() / 8 + 2;
  if (wanted > out.capacity()) out.reserve(std::max(wanted, 2 * out.capacity()));
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // Fast path: copy a run of plain ASCII in one append.
    size_t run_end = i;
    while (run_end < size && IsPlainAscii(bytes[run_end])) ++run_end;
    if (run_end > i) {
      out.append(text.data() + i, run_end - i);
      i = run_end;
      if (i == size) break;
    }
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        default: AppendHexEscape(out, 'x', byte, 2); break;  // controls, DEL
      }
      ++i;
      continue;
    }
    const DecodedRune decoded = DecodeRune(text.substr(i));
    if (decoded.rune == kRuneError && decoded.size == 1) {
      AppendHexEscape(out, 'x', byte, 2);  // a byte that is not valid UTF-8
    } else if (IsPrint(decoded.rune)) {
      out.append(text.data() + i, decoded.size);
    } else if (decoded.rune < 0x10000) {
      AppendHexEscape(out, 'u', decoded.rune, 4);
    } else {
      AppendHexEscape(out, 'U', decoded.rune, 8);
    }
    i += decoded.size;
  }
  out.push_back('"');
}

}  // namespace brisko::platform
