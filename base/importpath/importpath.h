// The declaring-module path.
//
// ImportPath(skip) names the module of the function `skip` frames up the
// call stack (depth 0 is ImportPath itself, 1 its caller, ...):
//
//   std::string module = brisko::importpath::ImportPath(3);  // e.g. "main"
//
// It reads the frames that the platform's call-stack layer recorded (see
// platform/callstack/callstack.h) and turns a qualified function name into a
// module path by the rules of the implementation below. It never fails: a
// missing frame, or a name without a dot, gives "???".
#ifndef BRISKO_BASE_IMPORTPATH_IMPORTPATH_H_
#define BRISKO_BASE_IMPORTPATH_IMPORTPATH_H_

#include <string>
#include <string_view>

#include "platform/callstack/callstack.h"

namespace brisko::importpath {

// ImportPath(skip): the module path of the frame at depth `skip` of the
// calling thread's recorded stack.
std::string ImportPath(int skip);

// ImportPath(skip, stack): the same over any frame source. Depth 0 of
// `stack` stands for ImportPath itself.
std::string ImportPath(int skip, const platform::Stack& stack);

// The fixed 14-character symbol that the second supported compiler gives
// the initialiser of the main module.
inline constexpr std::string_view kMainInitSymbol = "brisko3.main.0";

}  // namespace brisko::importpath

#endif  // BRISKO_BASE_IMPORTPATH_IMPORTPATH_H_
