// The help flags in test mode: pattern semantics, filters, hidden flags and
// the XML listing.
#include <gtest/gtest.h>

#include <string>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "base/flag/test_values.h"
#include "platform/argv/argv.h"
#include "platform/fatal/fatal.h"

namespace brisko::flag {
namespace {

// Each test turns test mode on, so help returns instead of ending the process. TearDown turns it
// off again, so later tests see the real exits.
class Help : public testing::Test {
 protected:
  void SetUp() override { internal::SetTestMode(true); }
  void TearDown() override { internal::SetTestMode(false); }

  // A set "help" with one flag whose name is `name`, declared in the module
  // "mod/ule", with usage text `usage`.
  FlagSet* SetWith(const std::string& name, const std::string& usage) {
    // ErrorModeReturn and a private output keep this set apart from CommandLine(), and everything
    // it prints lands in out_.
    FlagSet* set = NewFlagSet("help", ErrorModeReturn);
    set->SetOutput(&out_);
    // Calling install directly fixes the module path to "mod/ule" instead of reading it from the
    // call stack. The empty default prints as "" in the listing.
    set->install(new Flag{name, usage,
                          new internal::stringValue(new std::string), "",
                          "mod/ule", false});
    return set;
  }

  // help appends to it, so tests that run help more than once clear it between runs.
  platform::StringWriter out_;
};

// Whether `pattern` finds a match in `text`: the set lists its one flag,
// named `text`, exactly when the pattern matches the name.
struct MatchCase {
  std::string pattern;
  std::string text;
  bool match;
};

// Names each parameterised case in gtest's output by its pattern and text.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.pattern << " ~ " << c.text;
}

class HelpPattern : public Help, public testing::WithParamInterface<MatchCase> {};

TEST_P(HelpPattern, MatchesAsAnUnanchoredSearch) {
  const MatchCase& c = GetParam();
  // The module "mod/ule" and the empty usage match none of the false cases' patterns, so the
  // fallback filters never list the flag and only its name decides.
  FlagSet* set = SetWith(c.text, "");
  set->help(true, c.pattern);
  // A refused pattern or a pattern with no match prints an error line instead, which never equals
  // this text.
  const std::string listed = "Usage of help:\n  -" + c.text + "=\"\": \n";
  EXPECT_EQ(out_.text() == listed, c.match)
      << "pattern " << c.pattern << " output " << out_.text();
}

// $ without (?m) is the end of the whole text, (?m) and (?s) widen ^, $ and ., and an empty
// pattern matches every name.
INSTANTIATE_TEST_SUITE_P(
    Syntax, HelpPattern,
    testing::Values(
        MatchCase{"flag", "undefok_flags", true},
        MatchCase{"^main$", "main", true},
        MatchCase{"^main$", "main\n", false},  // $ not before a final newline
        MatchCase{"^main$", "x\nmain", false},
        MatchCase{"(?m)^main$", "x\nmain\ny", true},
        MatchCase{"a.b", "a\nb", false},
        MatchCase{"(?s)a.b", "a\nb", true},
        MatchCase{"a[^x]b", "a\nb", true},  // a negated class takes a newline
        MatchCase{"^\\d+$", "123", true},
        MatchCase{"\\s", "a b", true},
        MatchCase{"^\\w+$", "a-b", false},
        MatchCase{"^\\W$", "-", true},
        MatchCase{"(?:ab)+c", "xababc", true},
        MatchCase{"(?P<word>ab)c", "abc", true},
        MatchCase{"a.*?b", "axxb", true},
        MatchCase{"\\Aab", "ab", true},
        MatchCase{"ab\\z", "ab\n", false},
        MatchCase{"(?i)MAIN", "main", true},
        MatchCase{"^\\pL+$", "héllo", true},
        MatchCase{"\\p{Greek}", "αβγ", true},
        MatchCase{"\\p{Greek}", "abc", false},
        MatchCase{"", "anything", true}));

// help prints RE2's own error text after a fixed prefix and returns without a listing.
TEST_F(Help, RefusedSyntaxUsesTheMatchersOwnWords) {
  struct Case {
    std::string pattern;
    std::string error;
  };
  const Case cases[] = {
      {"a(", "missing ): a("},
      {"(?=a)", "invalid perl operator: (?="},
      {"(?<!a)b", "invalid perl operator: (?<"},
      {"(a)\\1", "invalid escape sequence: \\1"},
  };
  for (const Case& c : cases) {
    out_.Clear();
    SetWith("a", "")->help(true, c.pattern);
    EXPECT_EQ(out_.text(),
              "flag: error in regular expression for -help: " + c.error + "\n");
  }
}

// Only the first of the name, module and usage filters that picks some flag is used. "alpha" also
// matches alpha's usage but stops at the name filter, and "third" reaches the usage filter because
// no name or module contains it.
TEST_F(Help, FiltersAreTriedInOrderNameModuleUsage) {
  struct Case {
    std::string pattern;
    std::string listed;  // names of the listed flags
  };
  const Case cases[] = {
      {"alpha", "alpha "},      // by name only, though usage says alpha too
      {"other", "beta gamma "},  // by module: both in "other/module"
      {"third", "alpha gamma "},  // by usage text
      {"", "alpha beta gamma "},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh set, because installing alpha a second time on the same set is a
    // fatal redefinition.
    FlagSet* set = NewFlagSet("order", ErrorModeReturn);
    set->SetOutput(&out_);
    std::string listed;
    auto add = [&](const char* name, const char* module, const char* usage) {
      set->install(new Flag{name, usage,
                            new internal::stringValue(new std::string), "",
                            module, false});
    };
    add("alpha", "first/module", "the alpha and the third");
    add("beta", "other/module", "the beta");
    add("gamma", "other/module", "the third");
    out_.Clear();
    set->help(true, c.pattern);
    for (const char* name : {"alpha", "beta", "gamma"}) {
      // Names are checked in a fixed order, so listed always reads alpha, beta, gamma.
      if (out_.text().find(std::string("  -") + name + "=") != std::string::npos) {
        listed += std::string(name) + " ";
      }
    }
    EXPECT_EQ(listed, c.listed) << c.pattern;
  }
}

// With no argument the pattern is "^main$". No name matches, so the module filter lists x, from
// "main", and leaves out y, from "base/flag".
TEST_F(Help, DefaultPatternListsTheToolsOwnModule) {
  FlagSet* set = NewFlagSet("tool", ErrorModeReturn);
  set->SetOutput(&out_);
  set->install(new Flag{"x", "", new internal::stringValue(new std::string),
                        "", "main", false});
  set->install(new Flag{"y", "", new internal::stringValue(new std::string),
                        "", "base/flag", false});
  set->help(false, "");
  EXPECT_EQ(out_.text(), "Usage of tool:\n  -x=\"\": \n");
}

TEST_F(Help, HiddenFlagsAreNeverListedNorMatched) {
  FlagSet* set = NewFlagSet("hidden", ErrorModeReturn);
  set->SetOutput(&out_);
  // Usage and module are both "main", so the default pattern would pick this flag if hidden flags
  // were searched.
  set->install(new Flag{"secret", "main", new internal::stringValue(new std::string),
                        "", "main", true});
  set->help(true, "secret");
  EXPECT_EQ(out_.text(), "flag: no flags match help pattern \"secret\"\n");
  out_.Clear();
  set->help(false, "");  // no filter chosen: every flag that is not hidden
  EXPECT_EQ(out_.text(), "Usage of hidden:\n");
  out_.Clear();
  defaultUsage(*set);
  EXPECT_EQ(out_.text(), "Usage of hidden:\n");
  out_.Clear();
  set->SetOutput(&out_);
  ASSERT_FALSE(set->helpXML());
  EXPECT_EQ(out_.text(),
            "<AllFlags><program>" + platform::ProgramName() +
                "</program><usage></usage></AllFlags>\n");
}

// While help runs, print_filter_ holds "^list$", so the replaced Usage prints only the flag list
// through PrintDefaults.
TEST_F(Help, ReplacedUsageSeesTheFilterOnlyWhileHelpRuns) {
  testing_values::TestSet test;
  std::string own_text;
  test.set->Usage = [&] {
    own_text = "own listing";
    test.set->PrintDefaults();
  };
  test.set->help(true, "^list$");
  EXPECT_EQ(own_text, "own listing");
  EXPECT_EQ(test.output.text(), "  -list=x,y: a list\n");
  // After help the filter is gone: a flag error lists every flag.
  test.output.Clear();
  // errorf calls usage() again, and now the listing includes -v.
  EXPECT_TRUE(test.set->Parse({"-a"}));
  EXPECT_NE(test.output.text().find("  -v=false"), std::string::npos);
}

TEST_F(Help, UsageTextWithLineFeedIsPrintedAsIs) {
  FlagSet* set = SetWith("multi", "line one\nline two");
  defaultUsage(*set);
  EXPECT_EQ(out_.text(), "Usage of help:\n  -multi=\"\": line one\nline two\n");
  out_.Clear();
  ASSERT_FALSE(set->helpXML());
  // The XML listing escapes the line feed as a character reference, while the plain listing keeps
  // it.
  EXPECT_NE(out_.text().find("<meaning>line one&#xA;line two</meaning>"),
            std::string::npos);
}

// This is not a fixture test, so test mode stays off and every way out of help must end with
// status 2.
TEST(HelpDeathTest, HelpEndsWithStatusTwoOnEveryWayOut) {
  EXPECT_EXIT(NewFlagSet("x", ErrorModeReturn)->help(true, "a("),
              testing::ExitedWithCode(2), "error in regular expression");
  EXPECT_EXIT(NewFlagSet("x", ErrorModeReturn)->help(true, "zzz"),
              testing::ExitedWithCode(2), "no flags match");
  // help catches the throw and exits with status 2 itself.
  EXPECT_EXIT(
      {
        FlagSet* set = NewFlagSet("x", ErrorModeReturn);
        set->Usage = [] { throw 42; };
        set->help(false, "");
      },
      testing::ExitedWithCode(2), "");
  EXPECT_EXIT(
      {
        Usage = [] { platform::Fatal("usage failed"); };
        CommandLine().help(false, "");
      },
      testing::ExitedWithCode(2), "usage failed");
}

}  // namespace
}  // namespace brisko::flag
