// The start-up sequence of every tool.
//
// A tool calls brisko::Init() first thing in main. Init parses the command
// line into the process-wide flag set and then runs, in registration order,
// the start-up functions that modules registered while they initialised:
//
//   std::string* const name = brisko::flag::String("name", "", "who to greet");
//
//   int main() {
//     brisko::Init();  // a flag error or a help flag ends the process here
//     std::printf("hello %s\n", name->c_str());
//   }
//
// The base library registers two start-up functions of its own: the first
// starts a background task that runs Flush() three seconds later; the second
// starts the usage logger's background delivery (base/toollog). Neither is
// ever waited for: a tool may return from main at any time.
//
// Flush functions are the tool's buffered state that should reach its
// destination: RegisterFlush adds one; Flush() runs them all, newest first.
#ifndef BRISKO_BASE_STARTUP_STARTUP_H_
#define BRISKO_BASE_STARTUP_STARTUP_H_

#include <functional>

#include "platform/callstack/callstack.h"

namespace brisko {

// Init() parses the command line (brisko::flag::Parse) and runs the
// registered start-up functions on the calling thread, in order. Call it
// once; a second call writes "brisko.Init/InitArchive: called multiple
// times" as a dated line and raises a fatal error with the same message.
void Init();

// RegisterInit(f) adds the start-up function `f` to the end of the list.
// Call it from module initialisers (namespace-scope initialisers), before
// Init runs; it takes no lock. The registering call site is recorded.
void RegisterInit(std::function<void()> f,
                  platform::CallSite caller = platform::CallSite::Here());

// Flush() runs every registered flush function, the most recently registered
// first, on the calling thread. Flushes never overlap: a second caller waits
// until the first has run its whole list. Any thread may call it; a flush
// function must not call Flush itself.
void Flush();

// RegisterFlush(f) adds the flush function `f`. Any thread may call it at any
// time; a function added while a flush runs is run by the next flush.
void RegisterFlush(std::function<void()> f);

}  // namespace brisko

#endif  // BRISKO_BASE_STARTUP_STARTUP_H_
