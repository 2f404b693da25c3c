// Import of the platform flag registry, through tools that declare flags in
// both registries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/process/process.h"

namespace {

using brisko::testing_process::BuildPath;
using brisko::testing_process::Result;
using brisko::testing_process::Run;

// The probe runs with argv[0] set to "./" plus the tool name, which is why messages name
// "./import_probe".
Result RunProbe(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"./" + tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(BuildPath("base/flag/testdata/" + tool), argv);
}

// Each value passes through the imported flag to the platform variable. -noverbose works because
// the platform value reports itself as boolean, and "-x=-3" shows that a value after '=' may start
// with a dash.
TEST(Import, CommandLineSetsPlatformVariables) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, "a= x=5 verbose=false z=zed y=\n"},
      {{"-x", "7", "-a", "v"}, "a=v x=7 verbose=false z=zed y=\n"},
      {{"-verbose", "-y=why"}, "a= x=5 verbose=true z=zed y=why\n"},
      {{"-verbose", "-noverbose"}, "a= x=5 verbose=false z=zed y=\n"},
      {{"--verbose=false", "-x=-3"}, "a= x=-3 verbose=false z=zed y=\n"},
  };
  for (const Case& c : cases) {
    Result r = RunProbe("import_probe", c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The platform value's refusal becomes an ordinary invalid-value error. CommandLine() ends with
// status 2, and the usage listing follows the first line.
TEST(Import, PlatformRefusalIsAnInvalidValue) {
  Result r = RunProbe("import_probe", {"-x", "seven"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "invalid value \"seven\" for flag -x: parse error");
}

// The listing is in name order across both registries, goes to stderr, and -helpfull ends with
// status 2.
TEST(Import, ListingsShowImportedFlags) {
  Result full = RunProbe("import_probe", {"-helpfull"});
  EXPECT_EQ(full.err,
            "Usage of ./import_probe:\n"
            "  -a=\"\": name flag\n"
            "  -undefok=: comma-separated list of flag names that it is OK to "
            "specify on the command line even if the program does not define "
            "a flag with that name.  IMPORTANT: flags in this list that have "
            "arguments MUST use the flag=value format\n"
            "  -verbose=false: a platform boolean\n"
            "  -x=5: a platform integer\n"
            "  -y=: declared after z\n"
            "  -z=zed: declared before y\n");
  EXPECT_EQ(full.status, 2);

  // -x=9 is parsed before -helpxml, so current shows 9. The type element is empty because imported
  // flags have no type description, and the XML goes to stdout.
  Result xml = RunProbe("import_probe", {"-x=9", "-helpxml"});
  EXPECT_NE(xml.out.find("<flag><file>imported</file><name>x</name><meaning>a "
                         "platform integer</meaning><default>5</default>"
                         "<current>9</current><type></type></flag>"),
            std::string::npos)
      << xml.out;
  EXPECT_EQ(xml.status, 2);
}

TEST(Import, PlatformFlagNamedLikeAToolFlagIsFatal) {
  Result r = RunProbe("import_clash_probe", {"-a", "x"});
  const std::string message =
      "./import_clash_probe flag redefined: a first defined at: \"main\" "
      "redefined at: \"imported\"";
  // install writes the message to the set's output and platform::Fatal prints it again, so the
  // test expects two copies.
  EXPECT_EQ(r.err, message + "\n" + message + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
