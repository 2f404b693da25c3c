// The process's argument vector.
//
// The vector is captured before any module initialises, so module
// initialisers (the flag module naming its process-wide flag set after the
// program) and brisko::Init() can read it without being handed argc/argv:
//
//   const std::vector<std::string>& args = brisko::platform::Args();
//   // args[0] is the program name, as the process received it.
//
// A process may be started with an empty argument vector (argc 0). Args() is
// then empty and ProgramName() is the empty text.
#ifndef BRISKO_PLATFORM_ARGV_ARGV_H_
#define BRISKO_PLATFORM_ARGV_ARGV_H_

#include <string>
#include <vector>

namespace brisko::platform {

// Args() is the whole argument vector, program name first. Built on first
// use and never destroyed; callers must not change it.
const std::vector<std::string>& Args();

// ProgramName() is argv[0], or the empty text when the vector is empty.
const std::string& ProgramName();

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_ARGV_ARGV_H_
