// Bad input against the built basic_tool, as a black box: each row starts
// the tool with an exact argument vector (argv[0] included) and compares
// standard output, standard error and the exit status exactly. Every row
// must also end on its own, well within the time limit, and not by a
// signal.
//
// What the rows document:
//   - Bytes that are not UTF-8, control characters and line breaks pass
//     through flag names and values unchanged: the tool's report and the
//     "%s" of a message print them as they came; "%q" (the help pattern)
//     escapes them; the XML listing writes U+FFFD for each bad byte and
//     character references for the rest.
//   - Size: a value of 128 KiB - 1 bytes (the longest single argument that
//     Linux passes, MAX_ARG_STRLEN) and 1 MiB of values spread over eight
//     arguments, 100,000 arguments, and 10,000 undefined names (reported
//     all together, or all allowed by -undefok) parse like small ones. A
//     1 MiB value in one argument never reaches the tool: execve refuses
//     it with E2BIG.
//   - A flag name holding "=": the name ends at the first "=" after its
//     first byte; a name that starts with "=" is bad flag syntax.
//   - An empty argument vector (argc 0, via execve): Args() is empty,
//     ProgramName() is "", CommandLine is named "" and there is nothing to
//     parse, so the tool runs with its defaults and reports "Parameter -a
//     required." with status 1. An empty argv[0] with arguments names the
//     set "" in the usage header ("Usage of :").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/process/process.h"

namespace {

using brisko::testing_process::BuildPath;
using brisko::testing_process::Result;

const std::string kUndefokUsage =
    "comma-separated list of flag names that it is OK to specify on the "
    "command line even if the program does not define a flag with that "
    "name.  IMPORTANT: flags in this list that have arguments MUST use the "
    "flag=value format";
const std::string kFlagLines = "  -a=\"\": name flag\n"
                               "  -b=\"\": other string flag\n"
                               "  -undefok=: " + kUndefokUsage + "\n";
const std::string kUsage = "Usage of ./basic_tool:\n" + kFlagLines;
const std::string kRequired = "Parameter -a required.\n";

// The longest argument Linux passes to a program, terminating zero
// included: MAX_ARG_STRLEN, 32 pages of 4 KiB.
constexpr size_t kMaxArgumentBytes = 32 * 4096;

struct Case {
  std::string name;
  std::vector<std::string> argv;  // argv[0] included; empty for argc 0
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Tool(args...): argv for "./basic_tool" and `args`.
std::vector<std::string> Tool(std::vector<std::string> args) {
  args.insert(args.begin(), "./basic_tool");
  return args;
}

std::string Got(const std::string& a, const std::string& b = "") {
  return "GOT value for -a " + a + "\n" +
         (b.empty() ? "" : "GOT value for -b " + b + "\n");
}

// XmlListing(a_current): the -helpxml line with -a's current text (already
// escaped) and -b and -undefok at their defaults.
std::string XmlListing(const std::string& a_current) {
  return "<AllFlags><program>./basic_tool</program><usage></usage>"
         "<flag><file>main</file><name>a</name><meaning>name flag</meaning>"
         "<default></default><current>" + a_current + "</current>"
         "<type>string</type></flag>"
         "<flag><file>main</file><name>b</name><meaning>other string flag"
         "</meaning><default></default><current></current>"
         "<type>string</type></flag>"
         "<flag><file>base/flag</file><name>undefok</name><meaning>" +
         kUndefokUsage +
         "</meaning><default></default><current></current>"
         "<type>comma delimited string</type></flag></AllFlags>\n";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // ---- Bytes that are not UTF-8.
  cases.push_back({"InvalidUtf8FlagName", Tool({"-\xff\xfe", "-a", "x"}), "",
                   "flags provided but not defined: -\xff\xfe\n" + kUsage, 2});
  cases.push_back({"InvalidUtf8Values",
                   Tool({"-a", "\xff\xc0\x80x", "-b", "\xed\xa0\x80"}),
                   Got("\xff\xc0\x80x", "\xed\xa0\x80"), "", 0});
  cases.push_back({"InvalidUtf8InXmlListing",
                   Tool({"-a", "\xff<\x01\xe2\x82", "-helpxml"}),
                   XmlListing("\xef\xbf\xbd&lt;\xef\xbf\xbd\xef\xbf\xbd"
                              "\xef\xbf\xbd"),
                   "", 2});
  cases.push_back({"InvalidUtf8HelpPattern", Tool({"-help=\xff"}), "",
                   "flag: error in regular expression for -help: invalid "
                   "UTF-8\n",
                   2});
  cases.push_back({"InvalidUtf8UndefinedAllowed",
                   Tool({"-undefok=\xff", "-\xff", "-a", "x"}), Got("x"), "",
                   0});

  // ---- Size.
  const std::string longest(kMaxArgumentBytes - 1, 'v');
  cases.push_back({"LongestSingleValue", Tool({"-a", longest}), Got(longest),
                   "", 0});
  {
    // Eight arguments of the longest size: 1 MiB of argument text, of which
    // the last -b wins.
    std::vector<std::string> args;
    std::string last;
    for (char c = '1'; c <= '8'; ++c) {
      last = std::string(kMaxArgumentBytes - 4, c);
      args.push_back("-b=" + last);
    }
    args.insert(args.end(), {"-a", "x"});
    cases.push_back({"OneMiBOfValues", Tool(args), Got("x", last), "", 0});
  }
  {
    // 100,000 arguments: 50,000 flags, -a, its value, and positional
    // arguments after the first one that is no flag.
    std::vector<std::string> args(50000, "-b=y");
    args.insert(args.end(), {"-a", "x"});
    args.resize(100000, "p");
    cases.push_back({"HundredThousandArguments", Tool(args), Got("x", "y"),
                     "", 0});
  }
  {
    std::vector<std::string> args;
    std::string listed, allowed;
    for (int i = 0; i < 10000; ++i) {
      const std::string name = "u" + std::to_string(i);
      args.push_back("-" + name);
      listed += " -" + name;
      allowed += (i == 0 ? "" : ",") + name;
    }
    args.insert(args.end(), {"-a", "x"});
    cases.push_back({"TenThousandUndefinedNames", Tool(args), "",
                     "flags provided but not defined:" + listed + "\n" + kUsage,
                     2});
    args.push_back("-undefok=" + allowed);
    cases.push_back({"TenThousandUndefinedNamesAllowed", Tool(args), Got("x"),
                     "", 0});
  }

  // ---- Flag names holding "=".
  cases.push_back({"EqualsAfterEquals", Tool({"-a==x"}), Got("=x"), "", 0});
  cases.push_back({"NameEndsAtFirstEquals", Tool({"-x=a=1", "-a", "v"}), "",
                   "flags provided but not defined: -x\n" + kUsage, 2});
  cases.push_back({"NameStartsWithEquals", Tool({"--=x"}), "",
                   "bad flag syntax: --=x\n" + kUsage, 2});
  cases.push_back({"OnlyEquals", Tool({"-a", "x", "-="}), "",
                   "bad flag syntax: -=\n" + kUsage, 2});

  // ---- Control characters and line breaks.
  cases.push_back({"ControlCharactersInValue",
                   Tool({"-a", "l1\nl2\r\x01\x1b[0m\x7f\t", "-b", "\n"}),
                   Got("l1\nl2\r\x01\x1b[0m\x7f\t", "\n"), "", 0});
  cases.push_back({"LineBreakInName", Tool({"-x\ny", "-a", "v"}), "",
                   "flags provided but not defined: -x\ny\n" + kUsage, 2});
  cases.push_back({"LineBreakBeforeEquals", Tool({"-a\n=x"}), "",
                   "flags provided but not defined: -a\n\n" + kUsage, 2});
  cases.push_back({"ControlCharactersInHelpPattern",
                   Tool({"-help=\x01\t\xc2\x85z"}), "",
                   "flag: no flags match help pattern \"\\x01\\t\\u0085z\"\n",
                   2});
  cases.push_back({"ControlCharactersInXmlListing",
                   Tool({"-a", "\t\n\r\x1f&\"'>", "-helpxml"}),
                   XmlListing("&#x9;&#xA;&#xD;\xef\xbf\xbd&amp;&#34;&#39;&gt;"),
                   "", 2});

  // ---- Odd argument vectors.
  cases.push_back({"EmptyArgumentVector", {}, "", kRequired, 1});
  cases.push_back({"EmptyProgramName", {"", "-zz"}, "",
                   "flags provided but not defined: -zz\nUsage of :\n" +
                       kFlagLines,
                   2});
  cases.push_back({"EmptyProgramNameAlone", {""}, "", kRequired, 1});
  cases.push_back({"EmptyArgumentStopsTheParse", Tool({"", "-a", "x"}), "",
                   kRequired, 1});
  return cases;
}

class BadInput : public testing::TestWithParam<Case> {};

TEST_P(BadInput, EndsWithItsOutputAndStatus) {
  const Case& c = GetParam();
  const Result r = brisko::testing_process::Run(BuildPath("tools/basic_tool/basic_tool"), c.argv);
  ASSERT_EQ(r.isolation_error, "");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  // Large outputs are compared without printing them whole.
  EXPECT_TRUE(r.out == c.out) << "stdout (" << r.out.size() << " bytes): "
                              << r.out.substr(0, 300);
  EXPECT_TRUE(r.err == c.err) << "stderr (" << r.err.size() << " bytes): "
                              << r.err.substr(0, 300);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Tool, BadInput, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

TEST(BadInputLimits, OneMiBInOneArgumentNeverReachesTheTool) {
  const Result r = brisko::testing_process::Run(BuildPath("tools/basic_tool/basic_tool"),
                       Tool({"-a", std::string(1 << 20, 'v')}));
  EXPECT_NE(r.isolation_error.find("Argument list too long"), std::string::npos)
      << r.isolation_error;
}

}  // namespace
