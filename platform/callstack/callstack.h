// Call-stack introspection for the declaring-module path of flags.
//
// The system names every function by a qualified name: the path of its
// module, a dot, and the function's name ("main.init", "base/flag.String").
//
// C++ has no reliable way to name the callers on the machine stack: inlining,
// tail calls, stripped symbols and shared linking all change what an unwinder
// sees. Instead, the entry points that need to know their caller capture the
// call site at compile time with default arguments (__builtin_FILE and
// __builtin_FUNCTION, evaluated where the call is written) and record it,
// together with their own names, as frames of a small per-thread stack.
// Depths count down from the innermost recorded frame, so the answers are the
// same in optimised, stripped, static and shared builds.
//
// A call site's module path is the folder of its source file as the build
// names it: the build maps the project root away ("base/flag/flag.cc" is in
// "base/flag") and maps a tool's own folder to "main". Code at namespace
// scope (a module initialiser) has no enclosing function; its function name
// is "init", so a flag declared at namespace scope in a tool records
// "main.init".
//
//   void Declare(CallSite caller = CallSite::Here()) {
//     ScopedFrame outer(caller.QualifiedName());
//     ScopedFrame self("base/flag.Declare");
//     ... CurrentStack().FunctionAt(1) is the caller's qualified name ...
//   }
#ifndef BRISKO_PLATFORM_CALLSTACK_CALLSTACK_H_
#define BRISKO_PLATFORM_CALLSTACK_CALLSTACK_H_

#include <optional>
#include <string>
#include <string_view>

namespace brisko::platform {

// A source of frames. FunctionAt(depth) is the qualified name of the function
// `depth` frames up from the innermost frame (depth 0): std::nullopt when
// there is no such frame, the empty text when the frame's function cannot be
// named.
class Stack {
 public:
  virtual std::optional<std::string> FunctionAt(int depth) const = 0;

 protected:
  ~Stack() = default;
};

// CallSite: a source file and function name captured where a call is written.
struct CallSite {
  const char* file;
  const char* function;

  // Here() captures the call site of the expression that contains it; use it
  // as a default argument.
  static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                 const char* function = __builtin_FUNCTION()) {
    return CallSite{file, function};
  }

  // ModulePath(): the folder of `file` ("main/basic_tool.cc" gives "main"),
  // or the empty text for a file name without a folder.
  std::string ModulePath() const;

  // QualifiedName(): ModulePath(), ".", and the function name, or "init" when
  // the call is written outside any function.
  std::string QualifiedName() const;
};

// ScopedFrame records a frame on the calling thread's stack for its
// lifetime. Frames must be destroyed in the reverse order of construction,
// which scoped objects guarantee.
//
//   ScopedFrame self("base/flag.String");              // a fixed name
//   ScopedFrame caller_frame(caller.QualifiedName());  // a computed one
//
// A thread keeps the names of its 64 outermost live frames. Frames nested
// deeper still count for the depths, but CurrentStack() names them with the
// empty text (a frame whose function cannot be named).
class ScopedFrame {
 public:
  // ScopedFrame(qualified_name): the frame keeps its own copy of the name.
  explicit ScopedFrame(std::string qualified_name);
  // ScopedFrame(fixed_name): the frame refers to the text without copying
  // it, so the fixed names that functions give their own frames cost no
  // allocation (flag declaration records three frames per flag).
  // REQUIRES: the text stays valid while the frame lives; a literal does.
  explicit ScopedFrame(const char* fixed_name);
  ~ScopedFrame();
  ScopedFrame(const ScopedFrame&) = delete;
  ScopedFrame& operator=(const ScopedFrame&) = delete;

 private:
  void Push(std::string_view name);

  std::string owned_name_;
};

// CurrentStack(): the frames recorded on the calling thread, innermost
// first: FunctionAt(0) is the name of the most recent live ScopedFrame.
// The object is never destroyed and always reads the calling thread's
// frames, so one thread cannot see another's.
const Stack& CurrentStack();

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_CALLSTACK_CALLSTACK_H_
