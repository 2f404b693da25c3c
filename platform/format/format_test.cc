/*
 * Checks Quote, AppendQuoted and Format against tables of inputs and expected outputs. Each row
 * carries a name that is streamed into the failure message, and EXPECT rather than ASSERT lets
 * every row run even after one fails. The Format rows are computed while their array is built, so
 * every Format call has already returned before any comparison starts. Separate tests cover
 * appending to existing text, a long text that mixes every escape class, and arguments holding
 * zero bytes.
 */
#include "platform/format/format.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/error/error.h"

namespace brisko::platform {
namespace {

using namespace std::string_view_literals;

// Built with sv literals, so an input or expected text holding a zero byte keeps its full length;
// the "nul" row relies on this, because a plain C string would end at the zero.
struct QuoteCase {
  std::string_view name;
  std::string_view text;
  std::string_view quoted;
};

// Expected texts are raw strings, so their backslashes appear exactly as Quote writes them. The
// printable non-ASCII rows use ordinary literals instead, since their expected output holds the
// raw UTF-8 bytes. As a trace, "\xC3(" gives "\xc3(": C3 starts a two-byte sequence, but '(' is no
// continuation byte, so only C3 is escaped.
TEST(QuoteTest, Table) {
  const QuoteCase cases[] = {
      // Plain text.
      {"empty", ""sv, R"("")"sv},
      {"printable ascii", "name flag"sv, R"("name flag")"sv},
      {"every printable symbol", "!#$%&'()*+,-./:;<=>?@[]^_`{|}~"sv,
       R"("!#$%&'()*+,-./:;<=>?@[]^_`{|}~")"sv},
      // Quote and backslash.
      {"double quote", "say \"hi\""sv, R"("say \"hi\"")"sv},
      {"backslash", "a\\b"sv, R"("a\\b")"sv},
      // Named control characters.
      {"bell", "\a"sv, R"("\a")"sv},
      {"backspace", "\b"sv, R"("\b")"sv},
      {"form feed", "\f"sv, R"("\f")"sv},
      {"line feed", "one\ntwo"sv, R"("one\ntwo")"sv},
      {"carriage return", "\r"sv, R"("\r")"sv},
      {"tab", "\t"sv, R"("\t")"sv},
      {"vertical tab", "\v"sv, R"("\v")"sv},
      // Other bytes below space, and DEL.
      {"nul", "\0"sv, R"("\x00")"sv},
      {"escape", "\x1b[0m"sv, R"("\x1b[0m")"sv},
      {"unit separator", "\x1f"sv, R"("\x1f")"sv},
      {"del", "\x7f"sv, R"("\x7f")"sv},
      // Bytes that are not valid UTF-8, each on its own.
      {"lone continuation", "a\x80z"sv, R"("a\x80z")"sv},
      {"truncated sequence", "\xE6\x97"sv, R"("\xe6\x97")"sv},
      {"truncated before ascii", "\xC3("sv, R"("\xc3(")"sv},
      {"overlong slash", "\xC0\xAF"sv, R"("\xc0\xaf")"sv},
      {"overlong three bytes", "\xE0\x80\xAF"sv, R"("\xe0\x80\xaf")"sv},
      {"surrogate", "\xED\xA0\x80"sv, R"("\xed\xa0\x80")"sv},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, R"("\xf4\x90\x80\x80")"sv},
      {"byte ff", "\xFF"sv, R"("\xff")"sv},
      // Printable non-ASCII characters stay as they are.
      {"e acute", "caf\xC3\xA9"sv, "\"caf\xC3\xA9\""sv},
      {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC"sv, "\"\xE6\x97\xA5\xE6\x9C\xAC\""sv},
      {"emoji", "\xF0\x9F\x98\x80"sv, "\"\xF0\x9F\x98\x80\""sv},
      {"combining mark", "e\xCC\x81"sv, "\"e\xCC\x81\""sv},
      {"encoded replacement character", "\xEF\xBF\xBD"sv, "\"\xEF\xBF\xBD\""sv},
      // Other non-printable characters.
      {"next line U+0085", "\xC2\x85"sv, R"("\u0085")"sv},
      {"no-break space U+00A0", "\xC2\xA0"sv, R"("\u00a0")"sv},
      {"soft hyphen U+00AD", "\xC2\xAD"sv, R"("\u00ad")"sv},
      {"line separator U+2028", "\xE2\x80\xA8"sv, R"("\u2028")"sv},
      {"noncharacter U+FFFE", "\xEF\xBF\xBE"sv, R"("\ufffe")"sv},
      {"language tag U+E0001", "\xF3\xA0\x80\x81"sv, R"("\U000e0001")"sv},
      {"private use U+10FFFD", "\xF4\x8F\xBF\xBD"sv, R"("\U0010fffd")"sv},
      // Mixtures.
      {"mixed", "x<y\t\"\xC3\xA9\"\xFF\n"sv, "\"x<y\\t\\\"\xC3\xA9\\\"\\xff\\n\""sv},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << c.name;
  }
}

// AppendQuoted adds to the string and keeps what is there: the prefix "value " survives, and an
// empty text still appends its two quote marks.
TEST(QuoteTest, AppendQuotedKeepsWhatIsThere) {
  std::string out = "value ";
  AppendQuoted(out, "a\tb");
  AppendQuoted(out, "");
  EXPECT_EQ(out, R"(value "a\tb""")");
}

// A unit of 19 bytes holds printable ASCII, a tab, a printable two-byte character, the
// non-printable U+00A0, the invalid byte FF, a quote and a backslash. Repeating it 10000 times
// makes Quote switch class every few bytes across a long text.
TEST(QuoteTest, LongTextWithEveryClass) {
  // One unit of every class, repeated: checks the bulk paths over a long text.
  const std::string unit = "plain text \t\xC3\xA9\xC2\xA0\xFF\"\\";
  // Each escape is written as Quote emits it, while the printable two-byte character stays raw.
  const std::string quoted_unit = "plain text \\t\xC3\xA9\\u00a0\\xff\\\"\\\\";
  std::string text, expected = "\"";
  for (int i = 0; i < 10000; ++i) {
    text += unit;
    expected += quoted_unit;
  }
  expected += "\"";
  EXPECT_EQ(Quote(text), expected);
}

// `result` is the finished output of a Format call made when the row was built, so the table
// compares only texts.
struct FormatCase {
  std::string_view name;
  std::string result;
  std::string_view expected;
};

TEST(FormatTest, Table) {
  // `none` is a default Error. The "empty error" row shows that it formats as empty text.
  const Error err = Error::New("parse error");
  const Error none;
  // This picks the const std::string& constructor. FormatArg keeps only a view of the string, so
  // the string must outlive the Format call that reads it.
  const std::string owned = "owned";
  // The int64 min row checks a value whose magnitude does not fit in int64_t. The uint16_t row
  // goes through the integral template. The "text with percent unchanged" row shows that argument
  // text is never scanned again for verbs.
  const FormatCase cases[] = {
      {"no verbs", Format("Usage of x:\n", {}), "Usage of x:\n"},
      {"text", Format("Usage of %s:\n", {"./basic_tool"}), "Usage of ./basic_tool:\n"},
      {"std::string", Format("[%s]", {owned}), "[owned]"},
      {"string_view", Format("[%s]", {"view"sv}), "[view]"},
      {"v of text", Format("[%v]", {"t"}), "[t]"},
      {"v of error", Format("bad: %v", {err}), "bad: parse error"},
      {"s of error", Format("bad: %s", {err}), "bad: parse error"},
      {"empty error", Format("[%v]", {none}), "[]"},
      {"decimal", Format("wrote only %d out of %d", {3, 10}), "wrote only 3 out of 10"},
      {"zero", Format("%d", {0}), "0"},
      {"negative", Format("%d", {-42}), "-42"},
      {"int64 min", Format("%d", {std::numeric_limits<int64_t>::min()}),
       "-9223372036854775808"},
      {"int64 max", Format("%d", {std::numeric_limits<int64_t>::max()}),
       "9223372036854775807"},
      {"unsigned", Format("%d", {uint16_t{65535}}), "65535"},
      {"v of number", Format("%v", {-7}), "-7"},
      {"quote", Format("flag: no flags match help pattern %q\n", {"zzz"}),
       "flag: no flags match help pattern \"zzz\"\n"},
      {"quote escapes", Format("%q", {"a\nb"}), R"("a\nb")"},
      {"quote empty", Format("  -%s=%q: %s\n", {"a", "", "name flag"}),
       "  -a=\"\": name flag\n"},
      {"percent", Format("100%% of %d%%", {5}), "100% of 5%"},
      {"verbs side by side", Format("%s%d%q", {"a", 1, "b"}), "a1\"b\""},
      {"text with percent unchanged", Format("%s", {"50%d"}), "50%d"},
      {"missing s", Format("a %s b", {}), "a %!s(MISSING) b"},
      {"missing d", Format("%d and %d", {1}), "1 and %!d(MISSING)"},
      {"missing q", Format("%q", {}), "%!q(MISSING)"},
      {"missing v", Format("%v", {}), "%!v(MISSING)"},
      {"extra ignored", Format("%s", {"a", "b", 3}), "a"},
      {"d of text", Format("%d", {"abc"}), "%!d(string=abc)"},
      {"s of number", Format("%s", {5}), "%!s(int=5)"},
      {"q of number", Format("%q", {-5}), "%!q(int=-5)"},
      {"unknown verb", Format("%x", {"abc"}), "%!x(string=abc)"},
      {"trailing percent", Format("50%", {}), "50%!(NOVERB)"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.name;
  }
}

// With sv the argument keeps its zero byte. The expected %s text is built with an explicit length
// of 5, since the C string "[a\0b]" would stop at the zero. Under %q the zero is written as \x00.
TEST(FormatTest, ArgumentsWithZeroBytes) {
  EXPECT_EQ(Format("[%s]", {"a\0b"sv}), std::string("[a\0b]", 5));
  EXPECT_EQ(Format("[%q]", {"a\0b"sv}), R"(["a\x00b"])");
}

}  // namespace
}  // namespace brisko::platform
