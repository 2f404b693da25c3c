// The flag registry: value kinds, declaration, installation and visiting.
#include "base/flag/flag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/flag/internal.h"
#include "base/flag/test_values.h"
#include "platform/argv/argv.h"

namespace brisko::flag {
namespace {

// Declared at namespace scope, as a tool declares its flags.
std::string* const greeting = String("greeting", "hello", "what to say");
// Declared with two entries so that the recorded DefValue shows the comma-joined text "a,b".
std::vector<std::string>* const tags = StringList("tags", {"a", "b"}, "tags");

// In ErrorModeExit, a flag error on this set ends the process with status 2 rather than returning.
TEST(Registry, CommandLineIsNamedAfterTheProgram) {
  EXPECT_EQ(CommandLine().Name(), platform::ProgramName());
  EXPECT_EQ(CommandLine().errorHandling(), ErrorModeExit);
}

// The ImportPath comes from the call site that String captured when this file declared the flag at
// namespace scope.
TEST(Registry, DeclaredFlagsRecordTheirFields) {
  const Flag* flag = CommandLine().Lookup("greeting");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->Name, "greeting");
  EXPECT_EQ(flag->Usage, "what to say");
  EXPECT_EQ(flag->DefValue, "hello");
  EXPECT_EQ(flag->ImportPath, "base/flag");  // this test's own folder
  EXPECT_FALSE(flag->Hidden);
  EXPECT_EQ(*greeting, "hello");
  EXPECT_EQ(CommandLine().Lookup("tags")->DefValue, "a,b");
  EXPECT_EQ(hasTypeDescription(CommandLine().Lookup("tags")).first,
            "comma delimited string");
  EXPECT_EQ(hasTypeDescription(flag), (std::pair<std::string, bool>{"string", true}));
  EXPECT_EQ(hasTypeDescription(nullptr), (std::pair<std::string, bool>{"", false}));
}

// -undefok is declared by the flag module itself, with an empty default, so it appears on
// CommandLine() without any tool declaring it.
TEST(Registry, UndefokIsDeclaredByTheFlagModule) {
  const Flag* undefok = CommandLine().Lookup("undefok");
  ASSERT_NE(undefok, nullptr);
  EXPECT_EQ(undefok->ImportPath, "base/flag");
  EXPECT_EQ(undefok->DefValue, "");
  EXPECT_EQ(undefok->Usage,
            "comma-separated list of flag names that it is OK to specify on "
            "the command line even if the program does not define a flag "
            "with that name.  IMPORTANT: flags in this list that have "
            "arguments MUST use the flag=value format");
}

// Splitting keeps every piece, so "" gives one empty piece and "," gives two, and blanks stay
// inside pieces. String() joins the list with commas again, so each case must round-trip to its
// own text.
TEST(Registry, StringListSplitsKeepingEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"", {""}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {" a , b", {" a ", " b"}},
      {"x", {"x"}},
  };
  // Starts with two old entries to show that Set replaces the whole list instead of appending to
  // it.
  std::vector<std::string> variable{"old", "values"};
  internal::stringListValue value(&variable);
  for (const Case& c : cases) {
    ASSERT_FALSE(value.Set(c.text));
    EXPECT_EQ(variable, c.list) << c.text;  // replaced, not added to
    EXPECT_EQ(value.String(), c.text);
  }
  EXPECT_EQ(std::any_cast<std::vector<std::string>>(value.Get()),
            (std::vector<std::string>{"x"}));
}

// The text is stored byte for byte, including quotes and a byte that is not valid UTF-8. String()
// returns it without added quoting.
TEST(Registry, StringValueStoresTextUnchanged) {
  std::string variable;
  internal::stringValue value(&variable);
  ASSERT_FALSE(value.Set(" with \"quotes\" \xff "));
  EXPECT_EQ(value.String(), " with \"quotes\" \xff ");
  EXPECT_EQ(std::any_cast<std::string>(value.Get()), variable);
}

// Byte order puts 'B' (0x42) before '_' (0x5F) before lowercase, and "a" before "ab" because a
// prefix sorts first. The values and variables are never freed, as flags live until the process
// ends.
TEST(Registry, VisitAllGoesInByteOrder) {
  FlagSet* set = NewFlagSet("order", ErrorModeReturn);
  for (const char* name : {"b", "B", "a", "_", "ab"}) {
    set->declareFlag(new internal::stringValue(new std::string), name, "");
  }
  std::string order;
  set->VisitAll([&](Flag& flag) { order += flag.Name + " "; });
  EXPECT_EQ(order, "B _ a ab b ");
}

// IsBoolean must be true for "v", false for "a", and false for a null flag instead of
// dereferencing it.
TEST(Registry, IsBooleanNeedsTheAbilityAndATrueAnswer) {
  testing_values::TestSet set;
  EXPECT_TRUE(IsBoolean(set.set->Lookup("v")));
  EXPECT_FALSE(IsBoolean(set.set->Lookup("a")));
  EXPECT_FALSE(IsBoolean(nullptr));
}

// Only these name and module pairs are replaceable. Installing a second "version" from "main" on
// CommandLine() silently takes the earlier flag's place; this change to the process-wide set
// persists for later tests.
TEST(Registry, VersionMayBeRedeclaredFromMainOnCommandLineOnly) {
  EXPECT_TRUE(internal::isReplaceable("v", "main"));
  EXPECT_TRUE(internal::isReplaceable("version", "main"));
  EXPECT_TRUE(internal::isReplaceable("version", internal::kReleaseInfoModule));
  EXPECT_FALSE(internal::isReplaceable("version", "base/flag"));
  EXPECT_FALSE(internal::isReplaceable("a", "main"));

  auto make = [](const char* import_path) {
    return new Flag{"version", "", new internal::stringValue(new std::string),
                    "", import_path, false};
  };
  CommandLine().install(make("some/library"));
  Flag* mine = make("main");
  CommandLine().install(mine);  // no message, replaces the earlier flag
  EXPECT_EQ(CommandLine().Lookup("version"), mine);
}

// Redeclaring "greeting" from the same folder is fatal. The message appears once on standard error
// and once as the fatal error, and the process exits with status 2.
TEST(RegistryDeathTest, SecondDeclarationIsFatal) {
  const std::string message =
      CommandLine().Name() +
      " flag redefined: greeting first defined at: \"base/flag\" redefined "
      "at: \"base/flag\"";
  // Once on the set's output (standard error here), once as the fatal error.
  EXPECT_EXIT(String("greeting", "", ""), testing::ExitedWithCode(2),
              "^" + message + "\n" + message + "\n$");
}

// The replaceable pairs hold only on CommandLine(), so on any other set even ("version", "main")
// is fatal on the second install.
TEST(RegistryDeathTest, ReplaceablePairsDoNotApplyToOtherSets) {
  EXPECT_EXIT(
      {
        FlagSet* set = NewFlagSet("other", ErrorModeReturn);
        for (int i = 0; i < 2; ++i) {
          set->install(new Flag{"version", "",
                                new internal::stringValue(new std::string), "",
                                "main", false});
        }
      },
      testing::ExitedWithCode(2),
      "other flag redefined: version first defined at: \"main\" redefined "
      "at: \"main\"");
}

// Both values fall just outside the valid range 0..2.
TEST(RegistryDeathTest, ModeOutOfRangeIsFatal) {
  for (int mode : {-1, 3}) {
    EXPECT_EXIT(NewFlagSet("x", static_cast<ErrorHandling>(mode)),
                testing::ExitedWithCode(2), "^errorHandling out of range\n$");
  }
}

// Marks the package state as already parsed so that Parse() sees a second call. Doing it inside
// the death-test child keeps the change out of this process. The parentheses are escaped because
// the expected text is a regular expression.
TEST(RegistryDeathTest, SecondPackageParseIsFatal) {
  EXPECT_EXIT(
      {
        // As after the first parse; the test's own arguments are not parsed.
        internal::State().parsed = true;
        Parse();
      },
      testing::ExitedWithCode(2),
      "^flag.Parse called multiple times \\(only brisko.Init should call "
      "flag.Parse\\)\n$");
}

}  // namespace
}  // namespace brisko::flag
