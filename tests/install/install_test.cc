// The installed package, used from outside the source tree: installed into
// a scratch prefix, a project of its own built against it with CMake
// (examples/ and consumer/) and a tool compiled with pkg-config's flags,
// then everything run as a black box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/process/process.h"

namespace {

namespace tp = brisko::testing_process;
using brisko::testing_process::Options;
using brisko::testing_process::Result;


// Each constant is a string macro fixed when the test is compiled; an empty kPkgConfig or kStrings
// makes the cases that need that program fail with a message naming it, and kModules is matched
// against whole entries in AbseilExampleTakesBothKindsOfFlags.
constexpr char kSourceDir[] = BRISKO_TEST_SOURCE_DIR;
constexpr char kBinaryDir[] = BRISKO_TEST_BINARY_DIR;
constexpr char kCmake[] = BRISKO_TEST_CMAKE;
constexpr char kGenerator[] = BRISKO_TEST_GENERATOR;
constexpr char kCompiler[] = BRISKO_TEST_CXX;
constexpr char kPkgConfig[] = BRISKO_TEST_PKG_CONFIG;
constexpr char kStrings[] = BRISKO_TEST_STRINGS;
constexpr char kModules[] = BRISKO_TEST_MODULES;  // "a,b,c"

// The build time that the example's stamp must carry.
constexpr char kSourceDateEpoch[] = "1234567890";

// Step(argv, env) runs one step of the set-up (an install, a configure, a
// build) in the test's own environment, and says what went wrong, with its
// output, or "".
std::string Step(const std::vector<std::string>& argv,
                 const std::vector<std::string>& env = {}) {
  // With isolate off the step runs in the test's own environment, as the existing comment says;
  // the five-minute limit bounds a hung build, and a timeout shows up in the message as ", timed
  // out".
  Options options;
  options.isolate = false;
  options.env = env;
  options.time_limit = std::chrono::minutes(5);
  Result r = tp::Run(argv[0], argv, options);
  // Only status 0 counts as success; otherwise argv is joined with a blank after each word, giving
  // a message like "cmake --build /s/examples failed (status 2):\n" followed by standard output
  // and then standard error.
  if (r.status == 0) return "";
  std::string command;
  for (const std::string& arg : argv) command += arg + " ";
  return command + "failed (status " + std::to_string(r.status) +
         (r.timed_out ? ", timed out" : "") + r.isolation_error + "):\n" +
         r.out + r.err;
}

// F_OK asks only whether the path exists, not whether it can be read or run; access follows
// symbolic links, so a dangling link counts as absent.
bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The set-up runs once for the whole suite and its state is static, shared by every case; failure_
// keeps the first step that failed, and SetUp reports it in each case.
class Installed : public ::testing::Test {
 protected:
  // Installs and builds once for every case.
  static void SetUpTestSuite() {
    // prefix_ lies inside the scratch directory, so TearDownTestSuite removes the installation
    // together with both build trees.
    scratch_ = brisko::testing_process::ScratchDirectory("brisko-install");
    prefix_ = scratch_ + "/prefix";
    const std::string cmake = kCmake;
    // SOURCE_DATE_EPOCH fixes the build time that the stamp test looks for, and PKG_CONFIG_PATH
    // lets pkg-config find the brisko.pc installed under the prefix.
    const std::vector<std::string> build_env = {
        std::string("SOURCE_DATE_EPOCH=") + kSourceDateEpoch,
        "PKG_CONFIG_PATH=" + prefix_ + "/lib/pkgconfig"};
    // CMake lists are separated by semicolons, so "a,b,c" is passed as
    // BRISKO_EXPECTED_MODULES=a;b;c.
    std::string modules = kModules;
    for (char& c : modules) {
      if (c == ',') c = ';';
    }
    // The order matters: the install comes first because both projects find the package through
    // CMAKE_PREFIX_PATH=prefix_, and each project is configured before it is built.
    const std::vector<std::vector<std::string>> steps = {
        {cmake, "--install", kBinaryDir, "--prefix", prefix_},
        {cmake, "-S", std::string(kSourceDir) + "/examples", "-B",
         scratch_ + "/examples", "-G", kGenerator,
         "-DCMAKE_CXX_COMPILER=" + std::string(kCompiler),
         "-DCMAKE_PREFIX_PATH=" + prefix_},
        {cmake, "--build", scratch_ + "/examples"},
        {cmake, "-S", std::string(kSourceDir) + "/tests/install/consumer", "-B",
         scratch_ + "/consumer", "-G", kGenerator,
         "-DCMAKE_CXX_COMPILER=" + std::string(kCompiler),
         "-DCMAKE_PREFIX_PATH=" + prefix_,
         "-DBRISKO_EXPECTED_MODULES=" + modules},
        {cmake, "--build", scratch_ + "/consumer"},
    };
    // The loop stops at the first failing step, because later steps would only fail again against
    // a missing install or build.
    for (const auto& step : steps) {
      failure_ = Step(step, build_env);
      if (!failure_.empty()) return;
    }

    // The example once more, by hand: pkg-config's flags, and the tool's
    // folder mapped to "main" as brisko_add_tool would.
    if (kPkgConfig[0] == '\0') {
      failure_ = "pkg-config is not installed";
      return;
    }
    // These options are the same as Step's, but the result is kept, because its output is the list
    // of compiler and linker flags.
    Options options;
    options.isolate = false;
    options.env = build_env;
    Result flags = tp::Run(
        kPkgConfig, {kPkgConfig, "--cflags", "--libs", "brisko"}, options);
    // Only standard error is kept here, since standard output holds nothing useful when pkg-config
    // fails.
    if (flags.status != 0) {
      failure_ = "pkg-config --cflags --libs brisko: " + flags.err;
      return;
    }
    const std::string hello_dir = std::string(kSourceDir) + "/examples/hello";
    // The pkg-config words are appended after the source and the output file, so the linker flags
    // come after the code that needs them.
    std::vector<std::string> compile = {
        kCompiler, "-std=c++20", "-fmacro-prefix-map=" + hello_dir + "/=main/",
        hello_dir + "/hello.cc", "-o", scratch_ + "/hello_pkg_config"};
    // pkg-config's answer is one line of blank-separated words.
    std::string word;
    // A blank or a line feed ends a word, and only non-empty words are pushed, so runs of
    // separators add no empty arguments.
    for (char c : flags.out) {
      if (c == ' ' || c == '\n') {
        if (!word.empty()) compile.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    // The result of this last compile becomes failure_; the stamp test then checks that this build
    // lacks the label carried by the CMake build.
    failure_ = Step(compile, build_env);
  }

  // The check skips removal when the set-up never got as far as creating a scratch directory.
  static void TearDownTestSuite() {
    if (!scratch_.empty()) brisko::testing_process::RemoveTree(scratch_);
  }

  // A set-up failure stops every case here with its message, instead of leaving it to show up as
  // unrelated output mismatches.
  void SetUp() override { ASSERT_EQ(failure_, ""); }

  // RunTool(path, args) runs a built program isolated (private /tmp, no
  // syslog), as argv[0] "./<name>".
  static Result RunTool(const std::string& path,
                        const std::vector<std::string>& args) {
    // argv[0] is "./" plus the last path component, so ".../examples/hello/hello" gives "./hello",
    // the name the tools print in "Usage of ./hello:"; a path without '/' makes rfind return npos,
    // and npos + 1 wraps to 0, keeping the whole path.
    std::vector<std::string> argv = {"./" + path.substr(path.rfind('/') + 1)};
    argv.insert(argv.end(), args.begin(), args.end());
    return tp::Run(path, argv);
  }

  // This is the example built by CMake in the examples tree, which carries the stamp; the
  // pkg-config build sits at scratch_/hello_pkg_config.
  static std::string Hello() { return scratch_ + "/examples/hello/hello"; }

  static std::string scratch_;
  static std::string prefix_;
  static std::string failure_;
};

std::string Installed::scratch_;
std::string Installed::prefix_;
std::string Installed::failure_;

TEST_F(Installed, FilesAtTheirPaths) {
  const char* const present[] = {
      "include/base/flag/flag.h",
      "include/base/startup/startup.h",
      "include/base/toollog/toollog.h",
      "include/platform/error/error.h",
      "include/platform/stdflag/stdflag.h",
      "lib/libbrisko_flag.a",
      "lib/libbrisko_startup.a",
      "lib/cmake/brisko/briskoConfig.cmake",
      "lib/cmake/brisko/briskoConfigVersion.cmake",
      "lib/cmake/brisko/briskoTargets.cmake",
      "lib/cmake/brisko/BriskoStamp.cmake",
      "lib/pkgconfig/brisko.pc",
      "bin/basic_tool",
      "bin/usage_daemon",
      "bin/brisko-completion",
  };
  for (const char* path : present) {
    // Streaming the path into the failure message names each missing file separately.
    EXPECT_TRUE(Exists(prefix_ + "/" + path)) << path;
  }
  // Test helpers and test support stay in the source tree.
  const char* const absent[] = {
      "include/base/flag/test_values.h",
      "include/testing/process/process.h",
      "lib/libbrisko_testing_process.a",
  };
  for (const char* path : absent) {
    EXPECT_FALSE(Exists(prefix_ + "/" + path)) << path;
  }
}

TEST_F(Installed, ExampleToolRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  // In the second row two greetings give one line each with the same name, and the count on
  // standard error becomes 2; an empty -name ends with status 1, and -only_check_args exits 0
  // without greeting.
  const Case cases[] = {
      {{}, "hello world\n", "hello: 1 greetings\n", 0},
      {{"-name=you", "-greetings=hi,hello"}, "hi you\nhello you\n",
       "hello: 2 greetings\n", 0},
      {{"-name="}, "", "hello: -name must not be empty\n", 1},
      {{"-only_check_args", "-name=x"}, "", "", 0},
  };
  for (const Case& c : cases) {
    Result r = RunTool(Hello(), c.args);
    // A non-empty isolation_error means the tool could not be run isolated, so the case is skipped
    // rather than failed.
    if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
  }

  // An undefined flag ends with status 2; only the first line of standard error is compared, and
  // whatever follows it is left unchecked.
  Result bad = RunTool(Hello(), {"-nosuch"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
            "flags provided but not defined: -nosuch");
}

TEST_F(Installed, ExampleRecordsItsFlagsAsModuleMain) {
  Result xml = RunTool(Hello(), {"-name=x", "-helpxml"});
  if (!xml.isolation_error.empty()) GTEST_SKIP() << xml.isolation_error;
  // -helpxml writes to standard output and exits with 2; the earlier -name=x shows up as
  // <current>x</current>, with module "main"'s flags listed before base/flag's undefok.
  EXPECT_EQ(xml.status, 2);
  EXPECT_EQ(xml.out,
            "<AllFlags><program>./hello</program><usage></usage>"
            "<flag><file>main</file><name>greetings</name><meaning>"
            "comma-separated greetings, one line each</meaning><default>hello"
            "</default><current>hello</current><type>comma delimited string"
            "</type></flag>"
            "<flag><file>main</file><name>name</name><meaning>who to greet"
            "</meaning><default>world</default><current>x</current><type>"
            "string</type></flag>"
            "<flag><file>base/flag</file><name>undefok</name><meaning>"
            "comma-separated list of flag names that it is OK to specify on "
            "the command line even if the program does not define a flag with "
            "that name.  IMPORTANT: flags in this list that have arguments "
            "MUST use the flag=value format</meaning><default></default>"
            "<current></current><type>comma delimited string</type></flag>"
            "</AllFlags>\n");

  // -help without a pattern lists the flags of module "main".
  Result help = RunTool(Hello(), {"-help"});
  // The listing goes to standard error and, unlike -helpxml, leaves out undefok, which belongs to
  // module base/flag.
  EXPECT_EQ(help.err,
            "Usage of ./hello:\n"
            "  -greetings=hello: comma-separated greetings, one line each\n"
            "  -name=\"world\": who to greet\n");
  EXPECT_EQ(help.status, 2);
}

// Lines(text): `text` cut at line feeds.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Only a whole line matches, so the epoch must appear as a string of its own, not inside a longer
// one.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

TEST_F(Installed, ExampleIsStampedAndPkgConfigBuildIsNot) {
  // strings -a scans the whole file, so the label "//hello:hello" and the build time are found
  // wherever the stamp places them.
  ASSERT_NE(kStrings[0], '\0') << "strings (binutils) is not installed";
  Options options;
  options.isolate = false;
  Result stamped = tp::Run(kStrings, {kStrings, "-a", Hello()}, options);
  ASSERT_EQ(stamped.status, 0) << stamped.err;
  EXPECT_TRUE(HasLine(stamped.out, "//hello:hello"));
  EXPECT_TRUE(HasLine(stamped.out, kSourceDateEpoch));

  Result plain = tp::Run(
      kStrings, {kStrings, "-a", scratch_ + "/hello_pkg_config"}, options);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(HasLine(plain.out, "//hello:hello"));
}

TEST_F(Installed, PkgConfigBuildRuns) {
  const std::string tool = scratch_ + "/hello_pkg_config";
  Result r = RunTool(tool, {"-greetings=hey"});
  if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
  EXPECT_EQ(r.out, "hey world\n");
  EXPECT_EQ(r.err, "hello: 1 greetings\n");
  EXPECT_EQ(r.status, 0);

  Result xml = RunTool(tool, {"-helpxml"});
  // Finding file "main" here shows that the -fmacro-prefix-map mapping given to the hand-made
  // compile took effect.
  EXPECT_NE(xml.out.find("<flag><file>main</file><name>name</name>"),
            std::string::npos)
      << xml.out;
}

TEST_F(Installed, CheckHookExampleRefusesWrites) {
  Result r = RunTool(scratch_ + "/examples/guarded/guarded",
                     {"/etc/passwd", "/var/tmp/brisko-guarded.out",
                      "/tmp/x.out", "/tmp/no/such/file"});
  if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
  EXPECT_EQ(r.out,
            "/etc/passwd: opened for reading\n"
            "/var/tmp/brisko-guarded.out: open /var/tmp/brisko-guarded.out: "
            "writes go below /tmp only\n"
            "/tmp/x.out: opened for writing\n"
            "/tmp/no/such/file: open /tmp/no/such/file: No such file or "
            "directory\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(Exists("/var/tmp/brisko-guarded.out"));
}

TEST_F(Installed, AbseilExampleTakesBothKindsOfFlags) {
  const std::string tool = scratch_ + "/examples/with_abseil/with_abseil";
  // Commas around the list make ",abslflag," match only a whole entry: "flag,abslflag" becomes
  // ",flag,abslflag,", which matches, while an entry "xabslflag" would not.
  const std::string modules = std::string(",") + kModules + ",";
  if (modules.find(",abslflag,") == std::string::npos) {
    // Without Abseil the example must not have been built at all.
    EXPECT_FALSE(Exists(tool));
    GTEST_SKIP() << "built without Abseil";
  }
  Result r = RunTool(tool, {"-name=you", "-count=2", "-loud"});
  if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
  EXPECT_EQ(r.out, "HELLO YOU\nHELLO YOU\n");
  EXPECT_EQ(r.status, 0);

  Result xml = RunTool(tool, {"-helpxml"});
  // A flag taken over from Abseil is recorded with file "imported" and an empty type.
  EXPECT_NE(xml.out.find("<flag><file>imported</file><name>count</name>"
                         "<meaning>how many times to greet</meaning><default>1"
                         "</default><current>1</current><type></type></flag>"),
            std::string::npos)
      << xml.out;
}

TEST_F(Installed, SingleModulesLink) {
  Result r =
      RunTool(scratch_ + "/consumer/flag_only", {"-color=red", "x", "y"});
  if (!r.isolation_error.empty()) GTEST_SKIP() << r.isolation_error;
  EXPECT_EQ(r.out, "color=red args=2\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Installed, ProgramsRun) {
  Result tool = RunTool(prefix_ + "/bin/basic_tool", {"-a", "x", "-b", "y"});
  if (!tool.isolation_error.empty()) GTEST_SKIP() << tool.isolation_error;
  EXPECT_EQ(tool.out, "GOT value for -a x\nGOT value for -b y\n");
  EXPECT_EQ(tool.status, 0);

  // -helpshort ends with status 2 and a listing on standard error; the check at 363 only requires
  // that -output appear with an empty quoted default.
  Result daemon = RunTool(prefix_ + "/bin/usage_daemon", {"-helpshort"});
  EXPECT_EQ(daemon.err.substr(0, daemon.err.find('\n')),
            "Usage of ./usage_daemon:");
  EXPECT_NE(daemon.err.find("\n  -output=\"\": "), std::string::npos)
      << daemon.err;
  EXPECT_EQ(daemon.status, 2);
}

}  // namespace
