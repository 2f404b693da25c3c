/*
 * Checks the UTF-8 decoder and encoder and the two character properties against tables of cases.
 * Each table is checked in a loop that labels failures. The decoding cases cover the edges of each
 * sequence length and every kind of invalid input. The encoding cases cover each length edge and
 * the values that fall back to U+FFFD. One test round-trips every non-surrogate value through
 * AppendRune and DecodeRune.
 */
#include "platform/unicode/unicode.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace brisko::platform {
namespace {

// One decoding case: the input bytes and the rune and byte count that DecodeRune must give; name
// labels a failing case.
struct DecodeCase {
  std::string_view name;
  std::string_view text;
  char32_t rune;
  size_t size;
};

TEST(DecodeRuneTest, Table) {
  using namespace std::string_view_literals;
  // The string_view literals keep embedded NULs, so "nul" is two bytes and must decode with size
  // 1, leaving the x unread. Every invalid input, truncated sequences of two or three bytes
  // included, expects size 1; only the empty text expects size 0.
  const DecodeCase cases[] = {
      {"empty", ""sv, kRuneError, 0},
      {"ascii", "a"sv, U'a', 1},
      {"nul", "\0x"sv, 0, 1},
      {"del", "\x7f"sv, 0x7F, 1},
      {"two bytes", "\xC3\xA9z"sv, 0xE9, 2},
      {"smallest two bytes", "\xC2\x80"sv, 0x80, 2},
      {"three bytes", "\xE6\x97\xA5"sv, 0x65E5, 3},
      {"last before surrogates", "\xED\x9F\xBF"sv, 0xD7FF, 3},
      {"first after surrogates", "\xEE\x80\x80"sv, 0xE000, 3},
      {"replacement character itself", "\xEF\xBF\xBD"sv, 0xFFFD, 3},
      {"four bytes", "\xF0\x9F\x98\x80"sv, 0x1F600, 4},
      {"largest", "\xF4\x8F\xBF\xBF"sv, 0x10FFFF, 4},
      {"lone continuation", "\x80"sv, kRuneError, 1},
      {"last continuation", "\xBF"sv, kRuneError, 1},
      {"overlong two bytes C0", "\xC0\xAF"sv, kRuneError, 1},
      {"overlong two bytes C1", "\xC1\xBF"sv, kRuneError, 1},
      {"overlong three bytes", "\xE0\x80\xAF"sv, kRuneError, 1},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"sv, kRuneError, 1},
      {"surrogate low end", "\xED\xA0\x80"sv, kRuneError, 1},
      {"surrogate high end", "\xED\xBF\xBF"sv, kRuneError, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, kRuneError, 1},
      {"lead byte F5", "\xF5\x80\x80\x80"sv, kRuneError, 1},
      {"lead byte FF", "\xFF"sv, kRuneError, 1},
      {"truncated two bytes", "\xC3"sv, kRuneError, 1},
      {"truncated three bytes", "\xE6\x97"sv, kRuneError, 1},
      {"truncated four bytes", "\xF0\x9F\x98"sv, kRuneError, 1},
      {"bad third byte", "\xE6\x97z"sv, kRuneError, 1},
      {"bad fourth byte", "\xF0\x9F\x98\xC0"sv, kRuneError, 1},
      {"ascii instead of continuation", "\xC3("sv, kRuneError, 1},
  };
  // Both fields use EXPECT, so one bad case does not stop the rest from being checked.
  for (const DecodeCase& c : cases) {
    DecodedRune got = DecodeRune(c.text);
    EXPECT_EQ(got.rune, c.rune) << c.name;
    EXPECT_EQ(got.size, c.size) << c.name;
  }
}

// One encoding case: the rune and the exact bytes AppendRune must append for it.
struct AppendCase {
  char32_t rune;
  std::string_view bytes;
};

// The values sit on either side of each length edge (0x7F/0x80, 0x7FF/0x800, 0xFFFF/0x10000) and
// at the largest character. Surrogates, 0x110000 and the largest char32_t must all come out as the
// three bytes of U+FFFD.
TEST(AppendRuneTest, Table) {
  const AppendCase cases[] = {
      {U'a', "a"},
      {0x7F, "\x7f"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const AppendCase& c : cases) {
    // Starting from "<" shows that AppendRune appends to the string rather than replacing what is
    // in it.
    std::string out = "<";
    AppendRune(out, c.rune);
    // The rune is widened to uint32_t so that std::hex prints it as a number in the failure
    // message.
    EXPECT_EQ(out, "<" + std::string(c.bytes)) << std::hex << uint32_t{c.rune};
  }
}

// Walks all 0x110000 values minus the 2048 surrogates. ASSERT stops at the first mismatch rather
// than reporting a million failures.
TEST(AppendRuneTest, DecodeGivesBackEveryValidRune) {
  for (char32_t rune = 0; rune <= kMaxRune; ++rune) {
    if (rune >= 0xD800 && rune <= 0xDFFF) continue;
    std::string out;
    AppendRune(out, rune);
    DecodedRune got = DecodeRune(out);
    ASSERT_EQ(got.rune, rune);
    // The decoded size must equal the whole encoding, so no byte of it is left over.
    ASSERT_EQ(got.size, out.size());
  }
}

// Expected IsPrint and IsDecimalDigit results for one value; the comment on each case names its
// general category.
struct PropertyCase {
  char32_t rune;
  bool print;
  bool digit;
};

// Controls, separators, format characters, surrogates, private use and unassigned values must all
// be non-printable, and digits of several scripts must count as decimal digits. The no-break and
// ideographic spaces are Zs and so not printable, which leaves the ASCII space as the one
// printable space.
TEST(PropertiesTest, Table) {
  const PropertyCase cases[] = {
      {U' ', true, false},         // the one printable space
      {U'a', true, false},         // Ll
      {U'Z', true, false},         // Lu
      {U'0', true, true},          // Nd
      {U'9', true, true},          // Nd
      {U'~', true, false},         // Sm
      {U'"', true, false},         // Po
      {0x00, false, false},        // Cc
      {U'\t', false, false},       // Cc
      {U'\n', false, false},       // Cc
      {0x7F, false, false},        // Cc, DEL
      {0x85, false, false},        // Cc, next line
      {0xA0, false, false},        // Zs, no-break space
      {0xAD, false, false},        // Cf, soft hyphen
      {0xB2, true, false},         // No, superscript two
      {0xE9, true, false},         // Ll, é
      {0x301, true, false},        // Mn, combining acute accent
      {0x663, true, true},         // Nd, Arabic-Indic digit three
      {0x966, true, true},         // Nd, Devanagari digit zero
      {0x2028, false, false},      // Zl, line separator
      {0x2029, false, false},      // Zp, paragraph separator
      {0x3000, false, false},      // Zs, ideographic space
      {0x2167, true, false},       // Nl, Roman numeral eight
      {0x65E5, true, false},       // Lo, 日
      {0xD800, false, false},      // Cs, surrogate
      {0xE000, false, false},      // Co, private use
      {0xFF13, true, true},        // Nd, fullwidth digit three
      {0xFFFD, true, false},       // So, replacement character
      {0xFFFE, false, false},      // Cn, noncharacter
      {0x1D7CE, true, true},       // Nd, mathematical bold digit zero
      {0x1F600, true, false},      // So, emoji
      {0xE0001, false, false},     // Cf, language tag
      {0x10FFFF, false, false},    // Cn
      {0x110000, false, false},    // no character
      {0xFFFFFFFF, false, false},  // no character
  };
  // Each property is checked on its own, so a failure shows which one differs, with the value in
  // hex.
  for (const PropertyCase& c : cases) {
    EXPECT_EQ(IsPrint(c.rune), c.print) << std::hex << uint32_t{c.rune};
    EXPECT_EQ(IsDecimalDigit(c.rune), c.digit) << std::hex << uint32_t{c.rune};
  }
}

}  // namespace
}  // namespace brisko::platform
