/*
 * Unit tests for ImportAbseilFlags, run against five live Abseil flags and one retired flag
 * declared in this test binary. A fixture imports them once into the process-wide platform
 * registry. The tests then check how many flags were declared and under which names, the usage,
 * default and current text recorded for each, that Set writes through to Abseil, and that Get
 * returns typed values. A separate table checks which file paths IsAbseilOwnFlag treats as
 * Abseil's own.
 */
#include "platform/abslflag/abslflag.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "platform/stdflag/stdflag.h"

ABSL_FLAG(int, unit_count, 7, "an int");
ABSL_FLAG(bool, unit_switch, true, "a bool");
ABSL_FLAG(std::string, unit_text, "a \"b\"", "a text");
ABSL_FLAG(double, unit_ratio, 0.5, "a double");
ABSL_FLAG(std::vector<std::string>, unit_list, {}, "a list");
// The retired flag is registered with Abseil but the import skips it, which is why five imported
// flags are expected, not six.
ABSL_RETIRED_FLAG(int, unit_retired, 1, "retired");

namespace {

using brisko::abslflag::ImportAbseilFlags;
using brisko::abslflag::internal::IsAbseilOwnFlag;
namespace stdflag = brisko::stdflag;

// The flags are imported once for the whole test program: the platform
// registry is process-wide.
class AbseilImport : public ::testing::Test {
 protected:
  // SetUpTestSuite runs once before the suite's tests. unit_count is set to 9 before the import so
  // that the recorded default (Abseil's default, 7) and the current value (9) differ.
  static void SetUpTestSuite() {
    absl::SetFlag(&FLAGS_unit_count, 9);  // changed before the import
    imported_ = ImportAbseilFlags();
  }
  static size_t imported_;
};
size_t AbseilImport::imported_ = 0;

TEST_F(AbseilImport, DeclaresEveryLiveFlagOnce) {
  EXPECT_EQ(imported_, 5u);
  // A second import declares nothing, because every live name is already in the set of imported
  // names.
  EXPECT_EQ(ImportAbseilFlags(), 0u);
  std::vector<std::string> names;
  // The retired flag is absent from the collected names, and the expected list is in alphabetical
  // order.
  stdflag::VisitAll([&](const stdflag::Flag& f) { names.push_back(f.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"unit_count", "unit_list",
                                             "unit_ratio", "unit_switch",
                                             "unit_text"}));
}

TEST_F(AbseilImport, RecordsNameUsageAndAbseilsDefault) {
  struct Case {
    std::string name, usage, default_value, current;
    bool is_bool;
  };
  // The default of unit_text keeps its inner quotes as Abseil's text, and the empty vector default
  // reads as the empty text. Only the bool flag reports itself as a boolean flag.
  const Case cases[] = {
      {"unit_count", "an int", "7", "9", false},
      {"unit_switch", "a bool", "true", "true", true},
      {"unit_text", "a text", "a \"b\"", "a \"b\"", false},
      {"unit_ratio", "a double", "0.5", "0.5", false},
      {"unit_list", "a list", "", "", false},
  };
  for (const Case& c : cases) {
    const stdflag::Flag* f = stdflag::Lookup(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->usage, c.usage);
    EXPECT_EQ(f->default_value, c.default_value) << c.name;
    EXPECT_EQ(f->value->String(), c.current) << c.name;
    EXPECT_EQ(stdflag::IsBoolFlag(*f->value), c.is_bool) << c.name;
  }
}

TEST_F(AbseilImport, SetReachesTheAbseilFlag) {
  stdflag::Value* count = stdflag::Lookup("unit_count")->value;
  ASSERT_FALSE(count->Set("12"));
  EXPECT_EQ(absl::GetFlag(FLAGS_unit_count), 12);
  EXPECT_EQ(count->String(), "12");

  // A refused value returns Abseil's own message as the error and leaves the flag at its previous
  // value, 12.
  brisko::Error err = count->Set("12x");
  EXPECT_EQ(err.message(),
            "Illegal value '12x' specified for flag 'unit_count'");
  EXPECT_EQ(absl::GetFlag(FLAGS_unit_count), 12);

  stdflag::Value* list = stdflag::Lookup("unit_list")->value;
  // A vector flag parses comma-separated text into its elements, and String() gives the same text
  // back.
  ASSERT_FALSE(list->Set("x,y"));
  EXPECT_EQ(absl::GetFlag(FLAGS_unit_list),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(list->String(), "x,y");

  stdflag::Value* on = stdflag::Lookup("unit_switch")->value;
  ASSERT_FALSE(on->Set("false"));
  EXPECT_FALSE(absl::GetFlag(FLAGS_unit_switch));
  ASSERT_FALSE(on->Set("true"));
  EXPECT_TRUE(absl::GetFlag(FLAGS_unit_switch));
}

TEST_F(AbseilImport, GetGivesTheTypedValue) {
  // get casts the flag's value to the Getter interface, which AbseilValue implements. A failed
  // cast records a test failure and yields an empty std::any.
  auto get = [](const char* name) {
    const auto* getter =
        dynamic_cast<const stdflag::Getter*>(stdflag::Lookup(name)->value);
    EXPECT_NE(getter, nullptr) << name;
    return getter != nullptr ? getter->Get() : std::any();
  };
  ASSERT_FALSE(stdflag::Lookup("unit_ratio")->value->Set("2.25"));
  EXPECT_EQ(std::any_cast<double>(get("unit_ratio")), 2.25);
  EXPECT_EQ(std::any_cast<std::string>(get("unit_text")), "a \"b\"");
  // The bool and int expectations read the live Abseil value rather than a constant, since earlier
  // tests in the suite may have changed these flags.
  EXPECT_EQ(std::any_cast<bool>(get("unit_switch")),
            absl::GetFlag(FLAGS_unit_switch));
  EXPECT_EQ(std::any_cast<int>(get("unit_count")),
            absl::GetFlag(FLAGS_unit_count));
}

// A path counts only when "absl/flags/" starts it or follows a slash. "myabsl/flags" and
// "absl/flagsx" therefore fail, and the empty name has no match at all.
TEST(IsAbseilOwnFlag, FilesOfAbseilsFlagsLibrary) {
  struct Case {
    const char* filename;
    bool own;
  };
  const Case cases[] = {
      {"./absl/flags/parse.cc", true},
      {"absl/flags/internal/usage.cc", true},
      {"/build/abseil-cpp/absl/flags/parse.cc", true},
      {"main/tool.cc", false},
      {"src/myabsl/flags/x.cc", false},
      {"absl/flagsx/y.cc", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAbseilOwnFlag(c.filename), c.own) << c.filename;
  }
}

}  // namespace
