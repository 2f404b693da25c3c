// The parser over sets in ErrorModeReturn: values, positional arguments,
// undefined names and error messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "base/flag/test_values.h"

namespace brisko::flag {
namespace {

using testing_values::BoolValue;
using testing_values::TestSet;

// One row: the whole argument list given to a fresh TestSet's Parse, and what -a, the remaining
// arguments and the error message must be afterwards.
struct ParseCase {
  std::vector<std::string> args;
  std::string a;                        // value of -a afterwards
  std::vector<std::string> positional;  // Args() afterwards
  std::string error;                    // "" for success
};

// gtest finds this overload by argument-dependent lookup and names a failing row by its arguments,
// each followed by a space.
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << " ";
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

// A new TestSet for each row, so no value or output from an earlier row is seen. On success
// nothing may be written; on failure the output must start with the message.
TEST_P(ParseTable, SetsValuesAndLeavesPositionalArguments) {
  const ParseCase& c = GetParam();
  TestSet set;
  Error err = set.set->Parse(c.args);
  EXPECT_EQ(err.message(), c.error);
  EXPECT_EQ(*set.a, c.a);
  // Copied into a vector so it compares with the row's expected list.
  std::vector<std::string> positional(set.set->Args().begin(),
                                      set.set->Args().end());
  EXPECT_EQ(positional, c.positional);
  if (c.error.empty()) {
    EXPECT_EQ(set.output.text(), "");
  } else {
    // The message and a newline, then the set's usage listing.
    EXPECT_EQ(set.output.text().substr(0, c.error.size() + 1), c.error + "\n");
    EXPECT_NE(set.output.text().find("Usage of test:\n"), std::string::npos);
  }
}

// Traces: a non-boolean flag takes the next argument even when it starts with "-", so {"-a", "-b",
// "y"} sets a to "-b" and leaves "y". Parsing stops at the first non-flag argument ("x", or a lone
// "-"), which keeps everything after it. "--" is dropped and ends parsing. Undefined names are
// gathered in order, repeats kept, and reported together once parsing ends. A failing value for
// -bad or -v leaves a as "x", already set from earlier in the list.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParseTable,
    testing::Values(
        ParseCase{{"-a=x"}, "x", {}, ""},
        ParseCase{{"--a=x"}, "x", {}, ""},
        ParseCase{{"-a", "x"}, "x", {}, ""},
        ParseCase{{"-a=b=c"}, "b=c", {}, ""},
        ParseCase{{"-a="}, "", {}, ""},
        ParseCase{{"-a", "-b"}, "-b", {}, ""},
        ParseCase{{"-a", "-b", "y"}, "-b", {"y"}, ""},
        ParseCase{{"x", "-a", "y"}, "", {"x", "-a", "y"}, ""},
        ParseCase{{"-a", "x", "--", "-b", "y"}, "x", {"-b", "y"}, ""},
        ParseCase{{"-", "-a", "x"}, "", {"-", "-a", "x"}, ""},
        ParseCase{{"-a"}, "", {}, "flag needs an argument: -a"},
        // A bad argument stays at the front of the positional arguments.
        ParseCase{{"---a"}, "", {"---a"}, "bad flag syntax: ---a"},
        ParseCase{{"-=a"}, "", {"-=a"}, "bad flag syntax: -=a"},
        ParseCase{{"--=a", "x"}, "", {"--=a", "x"}, "bad flag syntax: --=a"},
        // An undefined name consumes no value: "1" stops the parse.
        ParseCase{{"-c", "1", "-a", "v"},
                  "",
                  {"1", "-a", "v"},
                  "flags provided but not defined: -c"},
        ParseCase{{"-c", "-c", "-d=4"},
                  "",
                  {},
                  "flags provided but not defined: -c -c -d"},
        ParseCase{{"-noc"}, "", {}, "flags provided but not defined: -noc"},
        // A negated name needs a boolean flag.
        ParseCase{{"-noa"}, "", {}, "flags provided but not defined: -noa"},
        ParseCase{{"-a", "x", "-v=maybe"},
                  "x",
                  {},
                  "invalid boolean value \"maybe\" for  -v: parse error"},
        ParseCase{{"-a", "x", "-bad", "q"},
                  "x",
                  {},
                  "invalid value \"q\" for flag -bad: refused"}));

// A boolean flag takes no separate argument, so "x" is left over and NArg is 1. One set parses
// three times, and each parse overwrites v.
TEST(Parser, BooleanFlagStandsAloneAndNegates) {
  TestSet set;
  ASSERT_FALSE(set.set->Parse({"-v", "x"}));
  EXPECT_TRUE(*set.v);
  EXPECT_EQ(set.set->NArg(), 1);
  ASSERT_FALSE(set.set->Parse({"-nov=true"}));  // the given value is replaced
  EXPECT_FALSE(*set.v);
  ASSERT_FALSE(set.set->Parse({"--v=true"}));
  EXPECT_TRUE(*set.v);
}

// A bare boolean flag is set with the text "true". The "refused" error from that Set gives the
// "invalid boolean flag" form, not the "invalid boolean value" form.
TEST(Parser, BooleanFlagWhoseSetTrueFails) {
  TestSet set;
  Error err = set.set->Parse({"-broken"});
  EXPECT_EQ(err.message(), "invalid boolean flag broken: refused");
}

// The undefok names are set before Parse rather than passed to it, so where they stand in the list
// does not matter. "-noc" is covered by "c" or by "noc", but "-nonoc" is not covered by "c", and
// only names in the list are forgiven.
TEST(Parser, UndefokCoversNamesWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-c", "-undefok=c"}, ""},
      {{"-undefok=c", "-c", "1", "-a", "v"}, ""},
      {{"-noc", "-undefok=c"}, ""},
      {{"-noc", "-undefok=noc"}, ""},
      {{"-c", "-d", "-undefok=d"}, "flags provided but not defined: -c"},
      {{"-nonoc", "-undefok=c"}, "flags provided but not defined: -nonoc"},
  };
  for (const Case& c : cases) {
    TestSet set;
    // The list is saved and then restored after each case, since Set changes the list shared by
    // the process. EXPECT rather than ASSERT ensures the restore always runs.
    std::vector<std::string>* undefok = internal::State().undefOK;
    // The list belongs to CommandLine's flag "undefok"; this set reads it.
    std::vector<std::string> saved = *undefok;
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      if (arg.rfind("-undefok=", 0) == 0) {
        // substr(9) drops the 9-character prefix "-undefok=".
        CommandLine().Lookup("undefok")->Value->Set(arg.substr(9));
      } else {
        args.push_back(arg);
      }
    }
    EXPECT_EQ(set.set->Parse(args).message(), c.error) << c.args[0];
    *undefok = saved;
  }
}

// NFlag counts flags set over all parses of the set: a from the first and v from the third gives
// 2. The undefined -zz from the failing parse is gone after the next parse.
TEST(Parser, KeepsActualAcrossParsesAndResetsUndefineds) {
  TestSet set;
  ASSERT_FALSE(set.set->Parse({"-a", "x"}));
  EXPECT_EQ(set.set->NFlag(), 1);
  EXPECT_TRUE(set.set->Parse({"-zz"}));
  ASSERT_FALSE(set.set->Parse({"-v"}));
  EXPECT_EQ(set.set->NFlag(), 2);
  EXPECT_TRUE(set.set->undefineds().empty());
}

// A set that declares "help" itself gets an ordinary text flag: -help takes "topic" and nothing is
// printed.
TEST(Parser, DeclaredHelpFlagIsSetNotBuiltIn) {
  FlagSet* set = NewFlagSet("own", ErrorModeReturn);
  platform::StringWriter out;
  set->SetOutput(&out);
  auto* help = new std::string();
  set->declareFlag(new internal::stringValue(help), "help", "my help");
  ASSERT_FALSE(set->Parse({"-help", "topic"}));
  EXPECT_EQ(*help, "topic");
  EXPECT_EQ(out.text(), "");
}

// The value after "=" is ignored, and -a is never reached. The listing is in name order (a, bad,
// broken, list, v), not in declaration order, and only the text flag's default is quoted.
TEST(Parser, HelpFullPrintsEveryFlagAndReturnsErrHelp) {
  TestSet set;
  EXPECT_EQ(set.set->Parse({"-helpfull=ignored", "-a", "x"}), ErrHelp());
  EXPECT_EQ(*set.a, "");  // the parse stopped at the help flag
  EXPECT_EQ(set.output.text(),
            "Usage of test:\n"
            "  -a=\"\": text flag\n"
            "  -bad=: refuses every value\n"
            "  -broken=false: refuses true\n"
            "  -list=x,y: a list\n"
            "  -v=false: a boolean\n");
}

// A set's own Usage replaces both the header and the listing, so only the message and a newline
// are written, and Usage is called once.
TEST(Parser, OwnUsageFunctionReplacesTheListing) {
  TestSet set;
  int calls = 0;
  set.set->Usage = [&] { ++calls; };
  EXPECT_TRUE(set.set->Parse({"-a"}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(set.output.text(), "flag needs an argument: -a\n");
}

// In test mode the flag does not end the process. Even the given "false" leaves onlyCheckArgs
// true, and parsing goes on to -a. The state and test mode are reset so that later tests see the
// defaults.
TEST(Parser, OnlyCheckArgsInTestModeReturns) {
  internal::SetTestMode(true);
  TestSet set;
  EXPECT_FALSE(set.set->Parse({"-only_check_args=false", "-a", "x"}));
  EXPECT_TRUE(internal::State().onlyCheckArgs);
  EXPECT_EQ(*set.a, "x");
  internal::State().onlyCheckArgs = false;
  internal::SetTestMode(false);
}

// Each child creates a set with no flags, so the usage listing is only its header. ErrorModeExit
// ends with status 2 after the message and usage; ErrorModeFatal writes the message once more
// before status 2. The ^ and $ anchors make the pattern match the whole of stderr.
TEST(ParserDeathTest, ErrorModesEndTheProcess) {
  EXPECT_EXIT(
      {
        FlagSet* set = NewFlagSet("exit", ErrorModeExit);
        set->Parse({"-zz"});
      },
      testing::ExitedWithCode(2),
      "^flags provided but not defined: -zz\nUsage of exit:\n$");
  EXPECT_EXIT(
      {
        FlagSet* set = NewFlagSet("fatal", ErrorModeFatal);
        set->Parse({"-zz"});
      },
      testing::ExitedWithCode(2),
      "^flags provided but not defined: -zz\nUsage of fatal:\n"
      "flags provided but not defined: -zz\n$");
}

// Outside test mode a bare -only_check_args ends the process with status 0; the empty pattern
// accepts any stderr.
TEST(ParserDeathTest, OnlyCheckArgsEndsWithStatusZero) {
  EXPECT_EXIT(
      {
        FlagSet* set = NewFlagSet("check", ErrorModeReturn);
        set->Parse({"-only_check_args"});
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brisko::flag
