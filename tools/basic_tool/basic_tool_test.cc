// basic_tool as a black box: each row runs the built tool as "./basic_tool"
// with its arguments and compares standard output, standard error and the
// exit status exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/process/process.h"

namespace {

using brisko::testing_process::BuildPath;
using brisko::testing_process::Result;
using brisko::testing_process::Run;

// The undefok text appears both in the plain listing and in the -helpxml row's <meaning>.
const std::string kUndefokUsage =
    "comma-separated list of flag names that it is OK to specify on the "
    "command line even if the program does not define a flag with that "
    "name.  IMPORTANT: flags in this list that have arguments MUST use the "
    "flag=value format";
// A listing line has the form -name=default: usage; string flags quote their default, as in -a="",
// while undefok's comma delimited default is shown bare, as -undefok=.
const std::string kHeader = "Usage of ./basic_tool:\n";
const std::string kLineA = "  -a=\"\": name flag\n";
const std::string kLineB = "  -b=\"\": other string flag\n";
const std::string kLineUndefok = "  -undefok=: " + kUndefokUsage + "\n";
// This full listing follows every parse error and is also what -helpfull and an empty -help=
// pattern print.
const std::string kFullUsage = kHeader + kLineA + kLineB + kLineUndefok;

// name becomes the test's name through CaseName, so each one must be unique and made only of
// letters, digits and underscores, as googletest requires.
struct Case {
  std::string name;
  std::vector<std::string> args;  // after argv[0]
  std::string out;
  std::string err;
  int status;
};

// With this PrintTo, googletest shows a failing parameter by its name instead of dumping the
// struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Result RunTool(const std::vector<std::string>& args) {
  // argv[0] "./basic_tool" is the program name that kHeader and the XML <program> element repeat.
  std::vector<std::string> argv{"./basic_tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(BuildPath("tools/basic_tool/basic_tool"), argv);
}

class BasicTool : public testing::TestWithParam<Case> {};

TEST_P(BasicTool, OutputsAndStatus) {
  const Case& c = GetParam();
  Result r = RunTool(c.args);
  // The timeout and signal checks come first, so a hang or a crash is reported as such rather than
  // only as an output mismatch.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// The parameter's own name becomes the suffix, as in Tool/BasicTool.OutputsAndStatus/HelpXml.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The parse stops at the first non-flag word, so in Positional -a is never seen, "--" ends the
// flags in EndOfFlags, and a lone "-" counts as a word; in UndefokC the undefined -c takes no
// value, so "1" stops the parse; -undefok also works after the flag it excuses; -help takes the
// next word as its pattern, so "^a$" lists -a alone; in HelpXml "x<y" is written as x&lt;y and -b
// after -helpxml is never applied.
INSTANTIATE_TEST_SUITE_P(
    Tool, BasicTool,
    testing::Values(
        Case{"NoArguments", {}, "", "Parameter -a required.\n", 1},
        Case{"EmptyA", {"-a="}, "", "Parameter -a required.\n", 1},
        Case{"OnlyB", {"-b", "y"}, "", "Parameter -a required.\n", 1},
        Case{"A", {"-a", "x"}, "GOT value for -a x\n", "", 0},
        Case{"AAndB", {"-a", "x", "-b", "y"},
             "GOT value for -a x\nGOT value for -b y\n", "", 0},
        Case{"Bar", {"-a", "BAR"}, "GOT value for -a BAR\n", "", 1},
        Case{"BarAndB", {"-a=BAR", "-b=y"},
             "GOT value for -a BAR\nGOT value for -b y\n", "", 1},
        Case{"LowerBar", {"-a", "bar"}, "GOT value for -a bar\n", "", 0},
        Case{"Barr", {"-a", "BARR"}, "GOT value for -a BARR\n", "", 0},
        Case{"Ba", {"-a", "BA"}, "GOT value for -a BA\n", "", 0},
        Case{"BlankBar", {"-a", " BAR"}, "GOT value for -a  BAR\n", "", 0},
        Case{"UnquotedValue", {"-a", "say \"hi\" \\ é 日本"},
             "GOT value for -a say \"hi\" \\ é 日本\n", "", 0},
        Case{"DoubleDash", {"--a=x"}, "GOT value for -a x\n", "", 0},
        Case{"EqualsInValue", {"-a=b=c"}, "GOT value for -a b=c\n", "", 0},
        Case{"DashValue", {"-a", "-b"}, "GOT value for -a -b\n", "", 0},
        Case{"Positional", {"x", "-a", "y"}, "", "Parameter -a required.\n", 1},
        Case{"EndOfFlags", {"-a", "x", "--", "-b", "y"},
             "GOT value for -a x\n", "", 0},
        Case{"LoneDash", {"-", "-a", "x"}, "", "Parameter -a required.\n", 1},
        Case{"ALast", {"-a"}, "",
             "flag needs an argument: -a\n" + kFullUsage, 2},
        Case{"TripleDash", {"---a"}, "",
             "bad flag syntax: ---a\n" + kFullUsage, 2},
        Case{"DashEquals", {"-=a"}, "", "bad flag syntax: -=a\n" + kFullUsage,
             2},
        Case{"UndefinedC", {"-c", "1", "-a", "v"}, "",
             "flags provided but not defined: -c\n" + kFullUsage, 2},
        Case{"UndefokC", {"-undefok=c", "-c", "1", "-a", "v"}, "",
             "Parameter -a required.\n", 1},
        Case{"UndefokAfter", {"-a", "v", "-c", "-undefok=c"},
             "GOT value for -a v\n", "", 0},
        Case{"NegatedUndefined", {"-a", "v", "-noc"}, "",
             "flags provided but not defined: -noc\n" + kFullUsage, 2},
        Case{"NegatedUndefok", {"-a", "v", "-noc", "-undefok=c"},
             "GOT value for -a v\n", "", 0},
        Case{"Repeated", {"-x", "-y", "-x"}, "",
             "flags provided but not defined: -x -y -x\n" + kFullUsage, 2},
        Case{"OnlyCheckArgs", {"-only_check_args=false", "-a", "x"}, "", "",
             0},
        Case{"OnlyCheckArgsWithError", {"-only_check_args", "-zz"}, "",
             "flags provided but not defined: -zz\n" + kFullUsage, 2},
        Case{"HelpFull", {"-helpfull"}, "", kFullUsage, 2},
        Case{"Help", {"-help"}, "", kHeader + kLineA + kLineB, 2},
        Case{"HelpShort", {"-helpshort"}, "", kHeader + kLineA + kLineB, 2},
        Case{"HelpShortValueIgnored", {"-helpshort=x"}, "",
             kHeader + kLineA + kLineB, 2},
        Case{"HelpUndef", {"-help=undef"}, "", kHeader + kLineUndefok, 2},
        Case{"HelpModule", {"-help=flag"}, "", kHeader + kLineUndefok, 2},
        Case{"HelpUsageText", {"-help=string"}, "", kHeader + kLineB, 2},
        Case{"HelpEmptyPattern", {"-help="}, "", kFullUsage, 2},
        Case{"HelpNoMatch", {"-help=zzz"}, "",
             "flag: no flags match help pattern \"zzz\"\n", 2},
        Case{"HelpBadPattern", {"-help=a("}, "",
             "flag: error in regular expression for -help: missing ): a(\n",
             2},
        Case{"HelpNextArgument", {"-help", "-a"}, "",
             "flag: no flags match help pattern \"-a\"\n", 2},
        Case{"HelpStopsTheParse", {"-a", "x", "-help", "^a$"}, "",
             kHeader + kLineA, 2},
        Case{"HelpXml",
             {"-a", "x<y", "-undefok=p,q", "-helpxml", "-b", "ignored"},
             "<AllFlags><program>./basic_tool</program><usage></usage>"
             "<flag><file>main</file><name>a</name><meaning>name flag"
             "</meaning><default></default><current>x&lt;y</current>"
             "<type>string</type></flag>"
             "<flag><file>main</file><name>b</name><meaning>other string "
             "flag</meaning><default></default><current></current>"
             "<type>string</type></flag>"
             "<flag><file>base/flag</file><name>undefok</name><meaning>" +
                 kUndefokUsage +
                 "</meaning><default></default><current>p,q</current>"
                 "<type>comma delimited string</type></flag></AllFlags>\n",
             "", 2}),
    CaseName);

}  // namespace
