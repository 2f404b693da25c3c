#include "base/mangledpath/mangledpath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisko::mangledpath {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(NewDemangle, Table) {
  const std::vector<Case> cases = {
      {"brisko3..z2fbase..z2fflag.F", "brisko3/base/flag.F"},
      {"brisko3..z2fa..u00e9", "brisko3/a\xC3\xA9"},
      {"brisko3..z2fa..U0001f600", "brisko3/a\xF0\x9F\x98\x80"},
      {"brisko3..z2fa..Z2f", "brisko3/a..Z2f"},  // "Z" is no escape letter
      {"a..z2F", "a/"},                           // upper-case digits
      {"a..z+2", "a\x02"},                        // a leading sign is read
      // Too few bytes after the letter: no escape, the bytes stay.
      {"brisko3..z2fa..z4", "brisko3/a..z4"},
      {"brisko3..z2fa..u00e", "brisko3/a..u00e"},
      {"brisko3..z2fa..U0000002", "brisko3/a..U0000002"},
      {"a..", "a.."},
      {"a.z2f", "a.z2f"},  // one dot is no escape
      {"...z2f", "./"},    // the escape starts at the second dot
      // Digits that form no number, or that encode U+FFFD: input unchanged.
      {"brisko3..z2fa..zZZ", "brisko3..z2fa..zZZ"},
      {"brisko3..z2fa..ufffd", "brisko3..z2fa..ufffd"},
      {"brisko3..z2fa..U0000FFFD", "brisko3..z2fa..U0000FFFD"},
      {"brisko3..z2fa..z--", "brisko3..z2fa..z--"},
      {"brisko3..z2fa..U80000000", "brisko3..z2fa..U80000000"},
      {"x..zZZ..z2f", "x..zZZ..z2f"},  // even after a good escape
      {"x..z2f..zZZ", "x..z2f..zZZ"},
      // Numbers that are no character code give U+FFFD.
      {"a..ud800", "a\xEF\xBF\xBD"},       // a surrogate
      {"a..udfff", "a\xEF\xBF\xBD"},       // a surrogate
      {"a..U00110000", "a\xEF\xBF\xBD"},   // above U+10FFFF
      {"a..U7fffffff", "a\xEF\xBF\xBD"},   // the largest 32-bit number
      {"a..z-1", "a\xEF\xBF\xBD"},         // negative
      {"a..U-8000000", "a\xEF\xBF\xBD"},   // negative
      {"a..U0010ffff", "a\xF4\x8F\xBF\xBF"},
      // Bytes 0x80 to 0xFF become the characters U+0080 to U+00FF.
      {"a\xE9", "a\xC3\xA9"},
      {"\x80\xFF", "\xC2\x80\xC3\xBF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NewDemangle(c.in), c.want) << c.in;
  }
}

TEST(OldDemangle, ReplacesEveryUnderscore) {
  const std::vector<Case> cases = {
      {"brisko3_base_flag.F", "brisko3/base/flag.F"},
      {"__a__", "//a//"},
      {"a..z2f", "a..z2f"},  // no escapes in the old form
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OldDemangle(c.in), c.want) << c.in;
  }
}

TEST(DemanglePackagePath, ChoosesTheFormByThePrefix) {
  const std::vector<Case> cases = {
      {"brisko3..z2fbase..z2fflag.F", "brisko3/base/flag.F"},
      {"brisko3..z2f", "brisko3/"},
      {"brisko3_base_flag.F", "brisko3/base/flag.F"},
      // Without the prefix the escapes stay and "_" becomes "/".
      {"brisko3..z2ea_b", "brisko3..z2ea/b"},
      {"brisko3..z2", "brisko3..z2"},
      {"x..z2f_y", "x..z2f/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DemanglePackagePath(c.in), c.want) << c.in;
  }
}

TEST(HasMangledPackagePath, Prefix) {
  EXPECT_TRUE(HasMangledPackagePath("brisko3..z2f"));
  EXPECT_TRUE(HasMangledPackagePath("brisko3..z2fa.F"));
  EXPECT_FALSE(HasMangledPackagePath("brisko3..z2"));
  EXPECT_FALSE(HasMangledPackagePath("brisko3_a.F"));
  EXPECT_FALSE(HasMangledPackagePath("a.brisko3..z2f"));
  EXPECT_FALSE(HasMangledPackagePath(""));
}

TEST(HexDigitsToRune, Table) {
  struct HexCase {
    std::string digits;
    std::optional<int32_t> want;
  };
  const std::vector<HexCase> cases = {
      {"2f", 0x2F},
      {"00e9", 0xE9},
      {"00E9", 0xE9},
      {"0010FFFF", 0x10FFFF},
      {"7fffffff", INT32_MAX},
      {"+7fffffff", INT32_MAX},
      {"-80000000", INT32_MIN},
      {"-1", -1},
      {"+0", 0},
      {"000000000000001", 1},  // leading zeros do not overflow
      {"80000000", std::nullopt},
      {"-80000001", std::nullopt},
      {"ffffffffff", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"0x1f", std::nullopt},
      {"1g", std::nullopt},
      {" 1", std::nullopt},
      {"1_0", std::nullopt},
  };
  for (const HexCase& c : cases) {
    EXPECT_EQ(internal::hexDigitsToRune(c.digits), c.want) << c.digits;
  }
}

}  // namespace
}  // namespace brisko::mangledpath
