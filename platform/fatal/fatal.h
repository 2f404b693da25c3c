// Fatal errors and immediate exit.
//
// A fatal error is raised for a programming error: a second start-up, a
// flag declared twice, a mode out of range. Nothing catches it: the message
// and a newline go to standard error and the process ends with status 2.
//
//   brisko::platform::Fatal("errorHandling out of range");
//
// Exit(status) ends the process at once: it flushes the C standard streams
// and calls _exit, so no exit handler and no static destructor runs while
// background tasks may still be working.
#ifndef BRISKO_PLATFORM_FATAL_FATAL_H_
#define BRISKO_PLATFORM_FATAL_FATAL_H_

#include <string_view>

namespace brisko::platform {

// Status with which a fatal error ends the process.
inline constexpr int kFatalStatus = 2;

// Fatal(message) writes `message` and a newline to standard error and ends
// the process with status 2. Never returns.
[[noreturn]] void Fatal(std::string_view message);

// Exit(status) flushes stdout/stderr of the C library and ends the process
// with `status` without running exit handlers. Never returns.
[[noreturn]] void Exit(int status);

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_FATAL_FATAL_H_
