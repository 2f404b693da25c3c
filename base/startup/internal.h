// Internal steps of the start-up module, for its tests.
#ifndef BRISKO_BASE_STARTUP_INTERNAL_H_
#define BRISKO_BASE_STARTUP_INTERNAL_H_

#include <chrono>
#include <cstdint>
#include <functional>

namespace brisko::internal {

// InitModule() brings up the modules the start-up sequence depends on, in
// order (flags, check hooks, build stamp, usage logger), then registers the
// two start-up functions. Idempotent; runs before main.
void InitModule();

// callInitFuncs() runs the start-up functions registered when it begins.
void callInitFuncs();

// startupFlusher() sleeps for the flush delay and then runs Flush().
void startupFlusher();

// The delay of the start-up flush: three seconds.
inline constexpr std::chrono::nanoseconds kStartupFlushDelay{3'000'000'000};

// When not 0, Init does nothing at all. Nothing in the library sets it.
void SetInitializedArchive(uint32_t value);

// When set, Init calls it instead of brisko::flag::Parse. Nothing in the
// library sets it.
void SetAltFlagParser(void (*parser)());

}  // namespace brisko::internal

#endif  // BRISKO_BASE_STARTUP_INTERNAL_H_
