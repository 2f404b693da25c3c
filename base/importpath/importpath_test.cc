/*
 * Tests ImportPath over FakeStack, a list of names that records each depth asked for, and over the
 * real recorded call stack built with ScopedFrame. The tables cover how qualified names map to
 * module paths, the cases with no frame, the search of depths 3 to 8 for a second-compiler name
 * (including the exact order of fetches), and the three internal helpers. The call-stack tests
 * rely on each ScopedFrame lasting only for its scope, and on ImportPath pushing its own frame at
 * depth 0 while it runs.
 */
#include "base/importpath/importpath.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/callstack/callstack.h"

namespace brisko::importpath {
namespace {

// A stack given as a list of names, innermost first; "" is a frame whose
// function cannot be named. It remembers which depths were asked for.
class FakeStack final : public platform::Stack {
 public:
  // The names are taken as given: index i is depth i, and an empty string is returned as it is,
  // never turned into a missing frame.
  explicit FakeStack(std::vector<std::string> names)
      : names_(std::move(names)) {}

  // Every call is recorded before the range check, so a fetch that finds no frame also shows in
  // fetched(). A negative depth or one at or past the end gives nullopt, which ImportPath reads as
  // a missing frame.
  std::optional<std::string> FunctionAt(int depth) const override {
    fetched_.push_back(depth);
    if (depth < 0 || static_cast<size_t>(depth) >= names_.size()) {
      return std::nullopt;
    }
    return names_[depth];
  }

  // Depths in the order FunctionAt was called, repeats kept.
  const std::vector<int>& fetched() const { return fetched_; }

 private:
  std::vector<std::string> names_;
  // Mutable because FunctionAt is a const override and still has to record each call.
  mutable std::vector<int> fetched_;
};

// The name of ImportPath's own frame, put at depth 0 of the fake stacks as the real stack has it.
constexpr char kSelf[] = "base/importpath.ImportPath";
// A std::string copy, so tables of strings can hold it and kMainInit + "0" builds a longer name.
const std::string kMainInit(kMainInitSymbol);

// A stack of `size` frames with `name` at depth 3, as the flag module asks
// for it. The frames around it have ordinary names, so the search for a
// second-compiler name finds nothing.
FakeStack StackWithNameAtDepth3(const std::string& name, size_t size = 12) {
  // Depths 0 to 2 and the padding beyond depth 3 all contain "/" and are no second-compiler names.
  // So a name without "/" at depth 3 starts a search that finds nothing unless that name passes
  // itself.
  std::vector<std::string> names = {kSelf, "base/flag.declareFlag",
                                    "base/flag.String", name};
  while (names.size() < size) names.push_back("other/module.F");
  // Also truncates when `size` is below 4: with size 3 the name at depth 3 is dropped, so there is
  // no frame at that depth.
  names.resize(size);
  return FakeStack(std::move(names));
}

// Traces: "a/b.init.0.x" has its last ".init" at 3, but after the "." comes "0.x", and "." is no
// digit, so the rule for the last "." gives "a/b.init.0". "a/b.initialize" has ".init" followed by
// "ialize", which is no initialiser, so its last "." (at 3) gives "a/b". "x.initial/a.init.0" uses
// the later ".init" and gives "x.initial/a".
TEST(ImportPath, QualifiedNames) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"main.init", "main"},
      {"a/b.init", "a/b"},
      {"a/b.init.0", "a/b"},
      {"a/b.init\u00b712", "a/b"},
      {"a/b.init.", "a/b"},
      {"a/b.init\u00b7", "a/b"},
      {"a/b.init.ializers", "a/b"},
      {"a/b.init.\u0661\u0662", "a/b"},  // Arabic-Indic digits
      {"a/b.init.0.x", "a/b.init.0"},
      {"a/b.init.x", "a/b.init"},
      {"a/b.init.1a", "a/b.init"},
      {"a/b.init.ializer", "a/b.init"},
      {"a/b.init.\xD9", "a/b.init"},  // a byte that is no character
      {"a/b.init.init", "a/b.init"},  // only the last ".init" counts
      {"x.initial/a.init.0", "x.initial/a"},
      {"a/b.initialize", "a/b"},
      {"a/b.(*T).M", "a/b.(*T)"},
      {"a.b/c.F", "a.b/c"},
      {"nodot", "???"},
      {"", "???"},
      {"brisko3_base_flag.F", "brisko3/base/flag"},
      {"brisko3..z2fbase..z2fflag.F", "brisko3/base/flag"},
      {"x..import", "x"},
      {kMainInit, "main"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImportPath(3, StackWithNameAtDepth3(c.name)), c.want) << c.name;
  }
}

TEST(ImportPath, NoFrameAtThatDepth) {
  EXPECT_EQ(ImportPath(3, StackWithNameAtDepth3("main.init", 3)), "???");
  EXPECT_EQ(ImportPath(100, StackWithNameAtDepth3("main.init")), "???");
  EXPECT_EQ(ImportPath(-1, StackWithNameAtDepth3("main.init")), "???");
  EXPECT_EQ(ImportPath(0, FakeStack({})), "???");
}

TEST(ImportPath, SearchForASecondCompilerName) {
  struct Case {
    const char* what;
    int skip;
    std::vector<std::string> names;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"found at depth 4 for a name without slash at depth 1",
       1,
       {kSelf, "nodot", "x", "y", "brisko3_base_flag.F", "z"},
       "brisko3/base/flag"},
      {"new form found",
       1,
       {kSelf, "m.F", "x", "y", "brisko3..z2fa..z2fb.F", "z"},
       "brisko3/a/b"},
      {"main-initialiser symbol found",
       1,
       {kSelf, "m.F", "x", kMainInit},
       "main"},
      {"found at depth 8",
       1,
       {kSelf, "m.F", "x", "x", "x", "x", "x", "x", "brisko3_a.F", "x"},
       "brisko3/a"},
      {"a name at depth 9 is never tested",
       1,
       {kSelf, "m.F", "x", "x", "x", "x", "x", "x", "x", "brisko3_a.F"},
       "m"},
      {"nor one deeper",
       1,
       {kSelf, "m.F", "x", "x", "x", "x", "x", "x", "x", "x", "brisko3_a.F"},
       "m"},
      {"depth 2 is never fetched",
       1,
       {kSelf, "m.F", "brisko3_a.F", "x", "x", "x", "x", "x", "x", "x"},
       "m"},
      {"depths are absolute: a shallower frame counts",
       6,
       {kSelf, "x", "x", "brisko3_a.F", "x", "x", "m.F", "x"},
       "brisko3/a"},
      {"a first name with a slash is used as it is",
       1,
       {kSelf, "a/b.F", "x", "brisko3_c.F", "x"},
       "a/b"},
      {"unnamed frames keep the search going",
       1,
       {kSelf, "m.F", "x", "", "", "brisko3_a.F"},
       "brisko3/a"},
      {"an unnamed first frame is searched from",
       1,
       {kSelf, "", "x", "x", "brisko3_a.F"},
       "brisko3/a"},
      {"an unnamed first frame without a match",
       1,
       {kSelf, "", "x", "x", "x"},
       "???"},
      {"a missing frame ends the search",
       1,
       {kSelf, "m.F", "x"},
       "m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImportPath(c.skip, FakeStack(c.names)), c.want) << c.what;
  }
}

// Trace with 20 plain frames: 1 is fetched as the first name; then at each depth from 3 to 9 the
// current name is tested and fails, and that depth is fetched, so 9 is fetched but never tested.
// With a match at depth 4, the name fetched at 4 passes on the next test, so the fetches stop at
// {1, 3, 4}.
TEST(ImportPath, SearchTestsEachNameBeforeTheNextFetch) {
  const std::vector<std::string> plain(20, "x");
  {
    FakeStack stack(plain);
    EXPECT_EQ(ImportPath(1, stack), "???");
    EXPECT_EQ(stack.fetched(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9}));
  }
  {
    std::vector<std::string> names = plain;
    names[4] = "brisko3_a.F";
    FakeStack stack(names);
    EXPECT_EQ(ImportPath(1, stack), "brisko3/a");
    EXPECT_EQ(stack.fetched(), (std::vector<int>{1, 3, 4}));
  }
  {
    FakeStack stack({kSelf, "m.F", "x", "x", "x", "x"});
    EXPECT_EQ(ImportPath(1, stack), "m");
    // The first missing frame ends the search.
    EXPECT_EQ(stack.fetched(), (std::vector<int>{1, 3, 4, 5, 6}));
  }
  {
    std::vector<std::string> names = plain;
    names[1] = "brisko3_a.F";  // the first name matches: nothing is fetched
    FakeStack stack(names);
    EXPECT_EQ(ImportPath(1, stack), "brisko3/a");
    EXPECT_EQ(stack.fetched(), (std::vector<int>{1}));
  }
  {
    std::vector<std::string> names = plain;
    names[1] = "a/b.F";  // a slash: no search
    FakeStack stack(names);
    EXPECT_EQ(ImportPath(1, stack), "a/b");
    EXPECT_EQ(stack.fetched(), (std::vector<int>{1}));
  }
}

// "brisko3..z2" lacks the final "f" of the prefix, the match is case-sensitive, "..import" must
// end the name, and kMainInitSymbol must match exactly.
TEST(IsAltCompilerName, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"brisko3..z2f", true},
      {"brisko3..z2fa.F", true},
      {"brisko3_", true},
      {"brisko3_a_b.F", true},
      {"x..import", true},
      {"..import", true},
      {kMainInit, true},
      {"brisko3..z2", false},
      {"brisko3.F", false},
      {"brisko3/a.F", false},
      {"Brisko3_a.F", false},
      {"x..imports", false},
      {"x.import", false},
      {kMainInit + "0", false},
      {"main.init", false},
      {"", false},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(internal::isAltCompilerName(name), want) << name;
  }
}

// "a/b.init\xB7" "1" holds only the second byte of the two-byte middle dot, so neither separator
// matches. "a/b.init..1" and "a/b.init.1." fail because a "." after the separator is no digit, and
// i = 9 lies past the end of the name.
TEST(IsInitFunction, Table) {
  struct Case {
    std::string name;
    size_t i;
    bool want;
  };
  const std::vector<Case> cases = {
      {"a/b.init", 3, true},
      {".init", 0, true},
      {"a/b.init.ializers", 3, true},
      {"a/b.init.", 3, true},
      {"a/b.init.0", 3, true},
      {"a/b.init.0123456789", 3, true},
      {"a/b.init\u00b7", 3, true},
      {"a/b.init\u00b712", 3, true},
      {"a/b.init.\u0967\u0968", 3, true},  // Devanagari digits
      {"a/b.init\u00b7\uff11", 3, true},   // a fullwidth digit
      {"a/b.init.ializers2", 3, false},
      {"a/b.init.ializer", 3, false},
      {"a/b.initializers", 3, false},
      {"a/b.init..1", 3, false},
      {"a/b.init.1.", 3, false},
      {"a/b.init.1x", 3, false},
      {"a/b.init.\u00b2", 3, false},  // superscript two is no decimal digit
      {"a/b.init.\u2167", 3, false},  // Roman numeral eight (Nl)
      {"a/b.init\xB7" "1", 3, false},  // half a middle dot
      {"a/b.init.\xFF", 3, false},
      {"a/b.init_1", 3, false},
      {"a/b.initialize", 3, false},
      {"a/b.ini", 3, false},  // too short for ".init"
      {"a/b.init", 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::isInitFunction(c.name, c.i), c.want) << c.name;
  }
}

// The expectations show "_" and "..z2f" both turning into "/", and the result cut at the first "."
// of the demangled name: "brisko3_a.T.M" gives "brisko3/a", and "brisko3_nodot" has no "." and is
// kept whole.
TEST(AltImportPath, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kMainInit, "main"},
      {"brisko3_base_flag.F", "brisko3/base/flag"},
      {"brisko3_a.T.M", "brisko3/a"},
      {"brisko3_nodot", "brisko3/nodot"},
      {"brisko3..z2fbase..z2fflag.F", "brisko3/base/flag"},
      {"brisko3..z2fa..u00e9.F", "brisko3/a\u00e9"},
      {"x..import", "x"},
      {"a_b..import", "a/b"},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(internal::altImportPath(name), want) << name;
  }
}

// Records the caller's call site and ImportPath's caller as frames, as a
// flag declaration does, and asks for the caller's module.
std::string DeclaringModule(
    platform::CallSite caller = platform::CallSite::Here()) {
  // The caller's frame goes first and this function's own frame second. Inside ImportPath, depth 0
  // is then ImportPath, depth 1 this function and depth 2 the caller, which is why 2 is passed.
  // The default argument is evaluated at each call, in the caller's expression.
  platform::ScopedFrame outer(caller.QualifiedName());
  platform::ScopedFrame self("base/importpath.DeclaringModule");
  return ImportPath(2);
}

// Runs during static initialisation, so it checks a declaration at namespace scope. The string is
// allocated and never destroyed, so no destructor runs for it at exit.
const std::string& module_at_namespace_scope =
    *new std::string(DeclaringModule());

TEST(ImportPathOnTheCallStack, NamespaceScopeCaller) {
  EXPECT_EQ(module_at_namespace_scope, "base/importpath");
}

TEST(ImportPathOnTheCallStack, CallerInsideAFunction) {
  EXPECT_EQ(DeclaringModule(), "base/importpath");
}

// The expected results take the module from the directory of the call site's file, whatever its
// function: "main/basic_tool.cc" gives "main" and "tools/x/y.cc" gives "tools/x".
TEST(ImportPathOnTheCallStack, CallerInAnotherModule) {
  EXPECT_EQ(DeclaringModule(platform::CallSite{"main/basic_tool.cc", ""}),
            "main");
  EXPECT_EQ(DeclaringModule(platform::CallSite{"tools/x/y.cc", "Run"}),
            "tools/x");
}

// At the start of the test nothing is recorded, so ImportPath(0) names only its own pushed frame,
// and depth 1 is missing. Inside the block depth 1 is the innermost ScopedFrame ("lib/y"), depth 2
// the outer one, and depth 3 is missing.
TEST(ImportPathOnTheCallStack, DepthsAndItsOwnFrame) {
  const platform::Stack& stack = platform::CurrentStack();
  ASSERT_EQ(stack.FunctionAt(0), std::nullopt);
  EXPECT_EQ(ImportPath(0), "base/importpath");  // its own frame
  EXPECT_EQ(ImportPath(1), "???");              // nothing recorded above it
  {
    platform::ScopedFrame outer("tools/x.main");
    platform::ScopedFrame inner("lib/y.Helper");
    EXPECT_EQ(ImportPath(1), "lib/y");
    EXPECT_EQ(ImportPath(2), "tools/x");
    EXPECT_EQ(ImportPath(3), "???");
    // ImportPath's frame is gone once it returns.
    EXPECT_EQ(stack.FunctionAt(0), "lib/y.Helper");
  }
}

}  // namespace
}  // namespace brisko::importpath
