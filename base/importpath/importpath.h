// The declaring-module path.
//
// ImportPath(skip) names the module of the function `skip` frames up the
// call stack (depth 0 is ImportPath itself, 1 its caller, ...):
//
//   std::string module = brisko::importpath::ImportPath(3);  // e.g. "main"
//
// It reads the frames that the platform's call-stack layer recorded (see
// platform/callstack/callstack.h) and turns the qualified function name of
// the frame into a module path:
//
//   "main.init"          -> "main"        (a module initialiser)
//   "a/b.init.0"         -> "a/b"         (a numbered initialiser)
//   "a/b.(*T).M"         -> "a/b.(*T)"    (the part before the last ".")
//   "brisko3_a_b.F"      -> "brisko3/a/b" (a second-compiler name)
//
// It never fails: a missing frame, or a name without a dot, gives "???".
#ifndef BRISKO_BASE_IMPORTPATH_IMPORTPATH_H_
#define BRISKO_BASE_IMPORTPATH_IMPORTPATH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/callstack/callstack.h"

namespace brisko::importpath {

// ImportPath(skip): the module path of the frame at depth `skip` of the
// calling thread's recorded stack. ImportPath records its own frame, so
// ImportPath(1) is the module of the innermost frame that the caller
// recorded.
std::string ImportPath(int skip);

// ImportPath(skip, stack): the same over any frame source. Depth 0 of
// `stack` stands for ImportPath itself.
//
// 1. No frame at depth `skip` (a negative `skip` included) gives "???".
//    Otherwise its name is the first name; an unnamed frame has "".
// 2. A first name without "/" may come from the second supported compiler,
//    whose names carry none. The name to use is the first of the first
//    name and the names of the frames at the absolute depths 3 to 8 that
//    passes internal::isAltCompilerName; the search stops at a missing
//    frame, an unnamed frame keeps the name before it, and when nothing
//    passes the first name is used.
// 3. A second-compiler name gives internal::altImportPath(name).
// 4. A name whose last ".init" starts an initialiser name
//    (internal::isInitFunction) gives the part before that ".init".
// 5. Otherwise the part before the last ".", or "???" without a ".".
std::string ImportPath(int skip, const platform::Stack& stack);

// The fixed 14-character symbol that the second supported compiler gives
// the initialiser of the main module.
inline constexpr std::string_view kMainInitSymbol = "brisko3.main.0";

namespace internal {

// isAltCompilerName(name): `name` is spelled by the second compiler: it
// begins with "brisko3..z2f" or "brisko3_", ends with "..import", or is
// kMainInitSymbol.
bool isAltCompilerName(std::string_view name);

// isInitFunction(name, i): the ".init" at position `i` of `name` names an
// initialiser, that is, what follows it is nothing, ".ializers", or "." or
// U+00B7 followed only by Unicode decimal digits (possibly none).
//
//   isInitFunction("a/b.init\u00b712", 3)  // true
//   isInitFunction("a/b.initialize", 3)    // false
bool isInitFunction(std::string_view name, size_t i);

// altImportPath(name): "main" for kMainInitSymbol; otherwise the demangled
// name (mangledpath::DemanglePackagePath) up to its first ".".
//
//   altImportPath("brisko3..z2fbase..z2fflag.F")  // "brisko3/base/flag"
std::string altImportPath(std::string_view name);

}  // namespace internal
}  // namespace brisko::importpath

#endif  // BRISKO_BASE_IMPORTPATH_IMPORTPATH_H_
