// XML text for records written as nested elements.
//
// The flag module's XML listing is a record whose fields are elements named
// by their tags, each holding escaped text:
//
//   brisko::platform::XmlWriter xml;
//   xml.Open("AllFlags");
//   xml.Element("program", "./basic_tool");
//   xml.Element("usage", "");
//   xml.Close("AllFlags");
//   // xml.text() == "<AllFlags><program>./basic_tool</program>"
//   //               "<usage></usage></AllFlags>"
//
// The text is exact: no XML declaration, no whitespace between elements, no
// attributes, and no self-closing tags (an empty element is a start tag
// directly followed by its end tag). These formats are written by hand here
// because no XML library produces exactly this text and this escaping.
//
// Escaping of element text, character by character:
//   "  -> &#34;     '  -> &#39;     &  -> &amp;     <  -> &lt;     >  -> &gt;
//   tab -> &#x9;    line feed -> &#xA;    carriage return -> &#xD;
//   a character outside XML's range (U+0000..U+0008, U+000B, U+000C,
//   U+000E..U+001F, U+FFFE, U+FFFF) and each byte that is not part of valid
//   UTF-8 (an encoded surrogate is invalid, byte by byte) -> U+FFFD in UTF-8;
//   everything else, DEL, other non-ASCII characters and a correctly encoded
//   U+FFFD included, stays as it is.
// So the output is always valid UTF-8 and well-formed XML text.
//
// Cost: linear in the length of the text; runs of plain ASCII are copied in
// bulk.
#ifndef BRISKO_PLATFORM_XML_XML_H_
#define BRISKO_PLATFORM_XML_XML_H_

#include <string>
#include <string_view>
#include <vector>

namespace brisko::platform {

// AppendEscaped(out, text) appends `text` to `out` escaped as element text
// (table above).
void AppendEscaped(std::string& out, std::string_view text);

// EscapeText(text) is `text` escaped as element text.
//
//   EscapeText("x<y")  // "x&lt;y"
std::string EscapeText(std::string_view text);

// XmlWriter builds one XML text from nested elements. Tags are written as
// given.
// REQUIRES: every tag is a valid XML name (the fixed field tags of a record,
// never outside input).
class XmlWriter {
 public:
  // Open(tag) writes the start tag "<tag>" of an element that holds further
  // elements.
  void Open(std::string_view tag);

  // Close(tag) writes the end tag "</tag>" of the innermost open element.
  // Closing any other tag than the innermost open one is a programming
  // error: a fatal error.
  void Close(std::string_view tag);

  // Element(tag, text) writes "<tag>", `text` escaped, then "</tag>".
  void Element(std::string_view tag, std::string_view text);

  // open_elements() is the number of elements opened and not yet closed;
  // the text is a complete document once it is back to 0.
  size_t open_elements() const { return open_.size(); }

  // text() is everything written so far.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> open_;
};

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_XML_XML_H_
