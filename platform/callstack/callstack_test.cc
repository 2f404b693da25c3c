/*
 * Tests for call-site capture and the per-thread frame stack. CapturedCaller returns the CallSite
 * that its default argument captured, both inside a test body and from a namespace-scope
 * initialiser. Table cases check ModulePath and QualifiedName. The frame tests push ScopedFrames
 * and read depths through CurrentStack, including past the 64-frame recording capacity and on a
 * second thread.
 */
#include "platform/callstack/callstack.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisko::platform {
namespace {

// Here() is a default argument, so __builtin_FILE and __builtin_FUNCTION are evaluated at each
// call of CapturedCaller rather than in its body.
CallSite CapturedCaller(CallSite caller = CallSite::Here()) { return caller; }

// Captured by a namespace-scope initialiser: there is no enclosing function.
const CallSite namespace_scope_site = CapturedCaller();

TEST(CallSite, ModulePathAndQualifiedName) {
  struct Case {
    const char* file;
    const char* function;
    std::string module_path;
    std::string qualified_name;
  };
  // "file.cc" has no slash, so its module path is empty and its name begins with a bare dot. An
  // empty function name becomes "init".
  const std::vector<Case> cases = {
      {"main/basic_tool.cc", "main", "main", "main.main"},
      {"base/flag/flag.cc", "String", "base/flag", "base/flag.String"},
      {"base/flag/flag.cc", "", "base/flag", "base/flag.init"},
      {"a/b/c/d.h", "operator()", "a/b/c", "a/b/c.operator()"},
      {"/abs/dir/file.cc", "F", "/abs/dir", "/abs/dir.F"},
      {"file.cc", "F", "", ".F"},
      {"", "", "", ".init"},
  };
  for (const Case& c : cases) {
    const CallSite site{c.file, c.function};
    EXPECT_EQ(site.ModulePath(), c.module_path) << c.file;
    EXPECT_EQ(site.QualifiedName(), c.qualified_name) << c.file;
  }
}

TEST(CallSite, HereCapturesTheCallerOfTheDefaultArgument) {
  const CallSite site = CapturedCaller();
  // The build maps the project root away, so the file is named from there.
  EXPECT_STREQ(site.file, "platform/callstack/callstack_test.cc");
  EXPECT_EQ(site.ModulePath(), "platform/callstack");
  // Inside a gtest TEST the enclosing function is the generated TestBody method, so that is the
  // function name captured.
  EXPECT_EQ(site.QualifiedName(), "platform/callstack.TestBody");
}

TEST(CallSite, NamespaceScopeIsTheModuleInitialiser) {
  EXPECT_STREQ(namespace_scope_site.function, "");
  EXPECT_EQ(namespace_scope_site.QualifiedName(), "platform/callstack.init");
}

// With no live frame, depth 0 is nullopt. Negative depths, and depths at or beyond the frame
// count, are also nullopt.
TEST(ScopedFrame, DepthsCountFromTheInnermostFrame) {
  const Stack& stack = CurrentStack();
  EXPECT_EQ(stack.FunctionAt(0), std::nullopt);
  {
    ScopedFrame outer("a/b.Outer");
    EXPECT_EQ(stack.FunctionAt(0), "a/b.Outer");
    {
      ScopedFrame inner("c/d.Inner");
      EXPECT_EQ(stack.FunctionAt(0), "c/d.Inner");
      EXPECT_EQ(stack.FunctionAt(1), "a/b.Outer");
      EXPECT_EQ(stack.FunctionAt(2), std::nullopt);
      EXPECT_EQ(stack.FunctionAt(-1), std::nullopt);
    }
    EXPECT_EQ(stack.FunctionAt(0), "a/b.Outer");
    EXPECT_EQ(stack.FunctionAt(1), std::nullopt);
  }
  EXPECT_EQ(stack.FunctionAt(0), std::nullopt);
}

// Nest(n, at_bottom) holds frames "f1" (outermost) to "fn" (innermost) while
// at_bottom runs.
void Nest(int level, int n, const std::function<void()>& at_bottom) {
  // Frames are pushed on the way down, and the callback runs with all n of them live. As the
  // recursion unwinds, they are popped in reverse order.
  if (level > n) {
    at_bottom();
    return;
  }
  ScopedFrame frame("f" + std::to_string(level));
  Nest(level + 1, n, at_bottom);
}

// With 70 frames the count is 70 and depth d reads index 69 - d. Depths 0 to 5 (indices 69 to 64)
// lie beyond the 64 kept slots and read as empty. Depth 6 is index 63, holding f64, and depth 69
// is index 0, holding f1.
TEST(ScopedFrame, FramesBeyondTheCapacityAreCountedButUnnamed) {
  const Stack& stack = CurrentStack();
  bool reached = false;
  Nest(1, 70, [&] {
    reached = true;
    // f65 to f70 are not recorded: they exist but have no name.
    for (int depth = 0; depth < 6; ++depth) {
      EXPECT_EQ(stack.FunctionAt(depth), "") << depth;
    }
    EXPECT_EQ(stack.FunctionAt(6), "f64");
    EXPECT_EQ(stack.FunctionAt(69), "f1");
    EXPECT_EQ(stack.FunctionAt(70), std::nullopt);
  });
  ASSERT_TRUE(reached);
  // Pushes and pops stayed balanced.
  EXPECT_EQ(stack.FunctionAt(0), std::nullopt);
  // After the unwinding, a new frame lands at index 0 with nothing above it, showing the count
  // returned to zero.
  ScopedFrame again("a/b.Again");
  EXPECT_EQ(stack.FunctionAt(0), "a/b.Again");
  EXPECT_EQ(stack.FunctionAt(1), std::nullopt);
}

TEST(ScopedFrame, EachThreadHasItsOwnFrames) {
  ScopedFrame main_frame("a/b.MainThread");
  std::optional<std::string> other_before, other_inner, other_outer;
  // The new thread starts with its own thread_local count of zero, so it sees none of the main
  // thread's frames. The main thread's frame is left untouched.
  std::thread other([&] {
    other_before = CurrentStack().FunctionAt(0);
    ScopedFrame frame("c/d.OtherThread");
    other_inner = CurrentStack().FunctionAt(0);
    other_outer = CurrentStack().FunctionAt(1);
  });
  other.join();
  EXPECT_EQ(other_before, std::nullopt);
  EXPECT_EQ(other_inner, "c/d.OtherThread");
  EXPECT_EQ(other_outer, std::nullopt);
  EXPECT_EQ(CurrentStack().FunctionAt(0), "a/b.MainThread");
}

}  // namespace
}  // namespace brisko::platform
