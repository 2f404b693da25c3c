#include "platform/xml/xml.h"

#include <algorithm>

#include "platform/fatal/fatal.h"
#include "platform/unicode/unicode.h"

namespace brisko::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What each ASCII byte becomes: an empty entry for a byte that stays as it
// is, the text to write otherwise.
struct AsciiTable {
  std::string_view replacement[128];

  constexpr AsciiTable() : replacement{} {
    for (int byte = 0; byte < 0x20; ++byte) replacement[byte] = kReplacement;
    replacement[int{'"'}] = "&#34;";
    replacement[int{'\''}] = "&#39;";
    replacement[int{'&'}] = "&amp;";
    replacement[int{'<'}] = "&lt;";
    replacement[int{'>'}] = "&gt;";
    replacement[int{'\t'}] = "&#x9;";
    replacement[int{'\n'}] = "&#xA;";
    replacement[int{'\r'}] = "&#xD;";
  }
};

constexpr AsciiTable kAscii;

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  const size_t wanted = out.size() + text.size();
  if (wanted > out.capacity()) out.reserve(std::max(wanted, 2 * out.capacity()));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // Fast path: copy a run of ASCII that stays as it is in one append.
    size_t run_end = i;
    while (run_end < size && bytes[run_end] < 0x80 &&
           kAscii.replacement[bytes[run_end]].empty()) {
      ++run_end;
    }
    if (run_end > i) {
      out.append(text.data() + i, run_end - i);
      i = run_end;
      if (i == size) break;
    }
    if (bytes[i] < 0x80) {
      out.append(kAscii.replacement[bytes[i]]);
      ++i;
      continue;
    }
    const DecodedRune decoded = DecodeRune(text.substr(i));
    // An invalid byte decodes as {U+FFFD, 1}; U+FFFE and U+FFFF are outside
    // XML's range. Both become U+FFFD; a real U+FFFD (3 bytes) stays.
    if ((decoded.rune == kRuneError && decoded.size == 1) ||
        decoded.rune == 0xFFFE || decoded.rune == 0xFFFF) {
      out.append(kReplacement);
    } else {
      out.append(text.data() + i, decoded.size);
    }
    i += decoded.size;
  }
}

std::string EscapeText(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

void XmlWriter::Open(std::string_view tag) {
  text_.push_back('<');
  text_.append(tag);
  text_.push_back('>');
  open_.emplace_back(tag);
}

void XmlWriter::Close(std::string_view tag) {
  if (open_.empty() || open_.back() != tag) {
    std::string message = "xml: closing </";
    message.append(tag);
    if (open_.empty()) {
      message.append("> with no element open");
    } else {
      message.append("> while <").append(open_.back()).append("> is open");
    }
    Fatal(message);
  }
  open_.pop_back();
  text_.append("</");
  text_.append(tag);
  text_.push_back('>');
}

void XmlWriter::Element(std::string_view tag, std::string_view text) {
  text_.push_back('<');
  text_.append(tag);
  text_.push_back('>');
  AppendEscaped(text_, text);
  text_.append("</");
  text_.append(tag);
  text_.push_back('>');
}

}  // namespace brisko::platform
