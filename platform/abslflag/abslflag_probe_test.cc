// Abseil flags on a tool's command line, through tools that declare flags
// of both kinds (testdata/abslflag_probe.cc).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/process/process.h"

namespace {

using brisko::testing_process::BuildPath;
using brisko::testing_process::Result;
using brisko::testing_process::Run;

// RunProbe starts the built tool from platform/abslflag/testdata with argv[0] set to "./" plus the
// tool name, so usage and error text begin with exactly that. A non-empty isolation_error fails
// the calling test, but the result is still returned.
Result RunProbe(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"./" + tool};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r = Run(BuildPath("platform/abslflag/testdata/" + tool), argv);
  EXPECT_EQ(r.isolation_error, "");
  return r;
}

// This is the help line for brisko's own -undefok. It appears once in both probes' listings, which
// shows that Abseil's --undefok was not imported beside it.
const char kUndefok[] =
    "  -undefok=: comma-separated list of flag names that it is OK to "
    "specify on the command line even if the program does not define a flag "
    "with that name.  IMPORTANT: flags in this list that have arguments MUST "
    "use the flag=value format\n";

// Each case runs in both the plain probe and the parse probe; the parse probe links Abseil's
// parser, so Abseil's own flags are registered. Identical output shows those extra flags change
// nothing. The defaults are a empty, count 3 and loud false.
TEST(AbseilFlags, OneCommandLineSetsBothKinds) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // -noloud after -loud gives false because the imported bool flag is a boolean flag for the
  // brisko parser. The last case shows -undefok=nosuch letting the unknown -nosuch pass.
  const Case cases[] = {
      {{}, "a= count=3 loud=false\n"},
      {{"-count", "7", "-a", "v"}, "a=v count=7 loud=false\n"},
      {{"-loud", "--count=-2"}, "a= count=-2 loud=true\n"},
      {{"-loud", "-noloud"}, "a= count=3 loud=false\n"},
      {{"-loud=false", "-a=x"}, "a=x count=3 loud=false\n"},
      {{"-undefok=nosuch", "-nosuch=1", "-count=0"}, "a= count=0 loud=false\n"},
  };
  for (const Case& c : cases) {
    for (const char* tool : {"abslflag_probe", "abslflag_parse_probe"}) {
      Result r = RunProbe(tool, c.args);
      EXPECT_EQ(r.out, c.out)
          << tool << " " << ::testing::PrintToString(c.args);
      EXPECT_EQ(r.err, "") << tool;
      EXPECT_EQ(r.status, 0) << tool;
    }
  }
}

// Abseil's int parser refuses "seven". brisko wraps Abseil's message in its own invalid-value line
// and exits with status 2; only the first line of stderr is compared.
TEST(AbseilFlags, AbseilRefusalIsAnInvalidValue) {
  Result r = RunProbe("abslflag_probe", {"-count", "seven"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "invalid value \"seven\" for flag -count: Illegal value 'seven' "
            "specified for flag 'count'");
}

TEST(AbseilFlags, ListingsShowThemAsImportedFlags) {
  // Abseil's own flags (--flagfile, --fromenv, --tryfromenv, --undefok) are
  // registered in the parse probe but never imported: both list the same.
  for (const char* tool : {"abslflag_probe", "abslflag_parse_probe"}) {
    // -helpfull writes the listing to stderr and exits with status 2. The Abseil flags count and
    // loud show defaults without quotes, unlike the brisko string flag a.
    Result full = RunProbe(tool, {"-helpfull"});
    EXPECT_EQ(full.err, std::string("Usage of ./") + tool + ":\n" +
                            "  -a=\"\": name flag\n"
                            "  -count=3: how many times\n"
                            "  -loud=false: shout the greeting\n" +
                            kUndefok);
    EXPECT_EQ(full.status, 2);
  }

  // In -helpxml the imported flags have file "imported", an empty type, and the current values set
  // earlier on the same command line, 9 and true.
  Result xml = RunProbe("abslflag_probe", {"-count=9", "-loud", "-helpxml"});
  EXPECT_NE(xml.out.find("<flag><file>imported</file><name>count</name>"
                         "<meaning>how many times</meaning><default>3</default>"
                         "<current>9</current><type></type></flag>"
                         "<flag><file>imported</file><name>loud</name>"
                         "<meaning>shout the greeting</meaning>"
                         "<default>false</default><current>true</current>"
                         "<type></type></flag>"),
            std::string::npos)
      << xml.out;
  EXPECT_NE(xml.out.find("<flag><file>main</file><name>a</name>"),
            std::string::npos)
      << xml.out;
  EXPECT_EQ(xml.status, 2);
}

// The clash probe declares an Abseil flag named a beside the tool's own -a. The test expects the
// redefinition message on stderr twice and status 2.
TEST(AbseilFlags, AbseilFlagNamedLikeAToolFlagIsFatal) {
  Result r = RunProbe("abslflag_clash_probe", {"-a", "x"});
  const std::string message =
      "./abslflag_clash_probe flag redefined: a first defined at: \"main\" "
      "redefined at: \"imported\"";
  EXPECT_EQ(r.err, message + "\n" + message + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
