/*
 * Tests XML escaping and XmlWriter: a table of cases for each escaped class, appending to existing
 * text, and a long mixed input. It also checks the exact text of nested records, the fatal exit on
 * a mismatched close, and a round trip through the xmllint parser when xmllint is installed.
 * RunCommand runs xmllint through popen for that last test and collects its output.
 */
#include "platform/xml/xml.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brisko::platform {
namespace {

using namespace std::string_view_literals;

// The UTF-8 bytes of U+FFFD, which each replaced character and each invalid byte becomes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One escaping case; expected is a std::string so that cases can be built by concatenating r.
struct EscapeCase {
  std::string_view name;
  std::string_view text;
  std::string expected;
};

// Invalid input is replaced byte by byte: a truncated two-byte start gives two U+FFFD, an encoded
// surrogate three, and a value above U+10FFFF four. An ASCII byte that ends a truncated sequence,
// as in "truncated before ascii", is still escaped normally. "entity-like text" shows that & in
// input is always escaped, never taken as an entity.
TEST(EscapeTextTest, Table) {
  const std::string r(kReplacement);
  const EscapeCase cases[] = {
      {"empty", ""sv, ""},
      {"plain", "name flag"sv, "name flag"},
      {"double quote", "\""sv, "&#34;"},
      {"apostrophe", "'"sv, "&#39;"},
      {"ampersand", "&"sv, "&amp;"},
      {"less-than", "x<y"sv, "x&lt;y"},
      {"greater-than", ">"sv, "&gt;"},
      {"tab", "\t"sv, "&#x9;"},
      {"line feed", "one\ntwo"sv, "one&#xA;two"},
      {"carriage return", "\r"sv, "&#xD;"},
      {"entity-like text", "&amp;"sv, "&amp;amp;"},
      {"nul", "a\0b"sv, "a" + r + "b"},
      {"U+0008", "\x08"sv, r},
      {"U+000B", "\v"sv, r},
      {"U+000C", "\f"sv, r},
      {"U+000E", "\x0e"sv, r},
      {"U+001F", "\x1f"sv, r},
      {"space and DEL stay", " \x7f"sv, " \x7f"},
      {"U+0085 stays", "\xC2\x85"sv, "\xC2\x85"},
      {"e acute stays", "caf\xC3\xA9"sv, "caf\xC3\xA9"},
      {"emoji stays", "\xF0\x9F\x98\x80"sv, "\xF0\x9F\x98\x80"},
      {"U+FFFD stays", "\xEF\xBF\xBD"sv, "\xEF\xBF\xBD"},
      {"U+FFFE", "\xEF\xBF\xBE"sv, r},
      {"U+FFFF", "\xEF\xBF\xBF"sv, r},
      {"U+10000 stays", "\xF0\x90\x80\x80"sv, "\xF0\x90\x80\x80"},
      {"U+10FFFF stays", "\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z"sv, "a" + r + "z"},
      {"byte ff", "\xFF"sv, r},
      {"truncated sequence", "\xE6\x97"sv, r + r},
      {"truncated before ascii", "\xC3<"sv, r + "&lt;"},
      {"overlong", "\xC0\xAF"sv, r + r},
      {"surrogate, byte by byte", "\xED\xA0\x80"sv, r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, r + r + r + r},
      {"mixed", "<a href=\"x\">'&'\r\n</a>"sv,
       "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&#xD;&#xA;&lt;/a&gt;"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(EscapeText(c.text), c.expected) << c.name;
  }
}

// The existing contents of out, here a start tag, are neither escaped nor changed.
TEST(EscapeTextTest, AppendEscapedKeepsWhatIsThere) {
  std::string out = "<a>";
  AppendEscaped(out, "1 < 2");
  EXPECT_EQ(out, "<a>1 &lt; 2");
}

// Ten thousand copies of one unit holding plain text, escaped ASCII, a two-byte character, a
// control, an invalid byte, U+FFFF and DEL. Across the long input the bulk-copy path and the
// per-byte path alternate many times.
TEST(EscapeTextTest, LongTextWithEveryClass) {
  const std::string unit = "plain <\xC3\xA9\x01\xFF\xEF\xBF\xBF\x7f>";
  const std::string escaped_unit =
      "plain &lt;\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7f&gt;";
  std::string text, expected;
  for (int i = 0; i < 10000; ++i) {
    text += unit;
    expected += escaped_unit;
  }
  EXPECT_EQ(EscapeText(text), expected);
}

// Builds the nested shape of the flag listing; open_elements counts the two elements still open
// before the two Close calls bring it back to 0.
TEST(XmlWriterTest, RecordOfNestedElements) {
  XmlWriter xml;
  xml.Open("AllFlags");
  xml.Element("program", "./basic_tool");
  xml.Element("usage", "");
  xml.Open("flag");
  xml.Element("file", "main");
  xml.Element("name", "a");
  xml.Element("meaning", "name flag");
  xml.Element("default", "");
  xml.Element("current", "x<y");
  xml.Element("type", "string");
  EXPECT_EQ(xml.open_elements(), 2u);
  xml.Close("flag");
  xml.Close("AllFlags");
  EXPECT_EQ(xml.open_elements(), 0u);
  EXPECT_EQ(xml.text(),
            "<AllFlags><program>./basic_tool</program><usage></usage>"
            "<flag><file>main</file><name>a</name><meaning>name flag</meaning>"
            "<default></default><current>x&lt;y</current><type>string</type>"
            "</flag></AllFlags>");
}

// An element opened and closed with nothing in between gives a start tag followed by its end tag,
// not a self-closing tag.
TEST(XmlWriterTest, EmptyRoot) {
  XmlWriter xml;
  xml.Open("AllFlags");
  xml.Close("AllFlags");
  EXPECT_EQ(xml.text(), "<AllFlags></AllFlags>");
}

// Fatal exits with status 2, and its message makes up the whole of standard error, so the regex is
// anchored at both ends and ends in one line feed. The first case closes an outer element while an
// inner one is open; the second closes with nothing open.
TEST(XmlWriterDeathTest, ClosingAnotherElementIsFatal) {
  EXPECT_EXIT(
      {
        XmlWriter xml;
        xml.Open("AllFlags");
        xml.Open("flag");
        xml.Close("AllFlags");
      },
      testing::ExitedWithCode(2),
      "^xml: closing </AllFlags> while <flag> is open\n$");
  EXPECT_EXIT(
      {
        XmlWriter xml;
        xml.Close("flag");
      },
      testing::ExitedWithCode(2), "^xml: closing </flag> with no element open\n$");
}

// Runs a command and gives back its standard output and exit status.
std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  // popen runs the command through the shell, so callers can use redirections; a command that
  // cannot be started gives status -1 and no output.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  // Reads until end of file; pclose then gives the wait status, which is 0 only for a normal exit
  // with status 0.
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

// A real XML parser reads back the text of every element: the escapes are
// well-formed XML, and carriage returns, tabs and line feeds survive the
// parser's line-end and whitespace handling.
TEST(XmlWriterTest, XmllintReadsBackTheText) {
  int status;
  // Only checks whether xmllint can run at all; the test is skipped otherwise.
  RunCommand("xmllint --version >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "xmllint is not installed";

  const std::string r(kReplacement);
  struct RoundTrip {
    std::string text;
    std::string parsed;
  };
  // Each case pairs element text with the string the parser must report. Tabs, carriage returns
  // and line feeds survive because they are written as character references. "]]>" and "<![CDATA["
  // are plain text because < and > are escaped. The last case keeps its NUL through the
  // string_view literal and expects six U+FFFD after "bell": one each for BEL, the FF byte and
  // U+FFFE, and three for the surrogate.
  const RoundTrip cases[] = {
      {"plain", "plain"},
      {"\"quoted\" & 'single' <tag> a>b", "\"quoted\" & 'single' <tag> a>b"},
      {"tab\there\r\nline\rend\n", "tab\there\r\nline\rend\n"},
      {"  leading and trailing blanks  ", "  leading and trailing blanks  "},
      {"]]> and <![CDATA[", "]]> and <![CDATA["},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \x7f \xEF\xBF\xBD",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \x7f \xEF\xBF\xBD"},
      {std::string("nul\0bell\a\xFF\xED\xA0\x80\xEF\xBF\xBE"sv),
       "nul" + r + "bell" + r + r + r + r + r + r},
  };

  XmlWriter xml;
  xml.Open("root");
  for (const RoundTrip& c : cases) xml.Element("e", c.text);
  xml.Close("root");

  // mkstemp replaces the X's and creates the file; RemoveOnExit unlinks it when the test returns,
  // a failed ASSERT included.
  char path[] = "/tmp/xml_test_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  struct RemoveOnExit {
    const char* path;
    ~RemoveOnExit() { unlink(path); }
  } remove_on_exit{path};
  // The whole text must go out in one write; a short write fails the test.
  ASSERT_EQ(write(file, xml.text().data(), xml.text().size()),
            static_cast<ssize_t>(xml.text().size()));
  // The descriptor is closed before xmllint reads the file.
  close(file);

  // --noout makes xmllint only parse and report errors; its standard error is merged into the
  // captured output.
  RunCommand(std::string("xmllint --noout ") + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << xml.text();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // XPath positions start at 1, hence i + 1; string() gives the element's text with the
    // character references resolved.
    std::string got = RunCommand("xmllint --xpath 'string(/root/e[" +
                                     std::to_string(i + 1) + "])' " + path,
                                 &status);
    EXPECT_EQ(status, 0) << i;
    // xmllint ends the string it prints with a line feed of its own.
    ASSERT_FALSE(got.empty()) << i;
    ASSERT_EQ(got.back(), '\n') << i;
    got.pop_back();
    EXPECT_EQ(got, cases[i].parsed) << i;
  }
}

}  // namespace
}  // namespace brisko::platform
