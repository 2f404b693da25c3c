// Flags declared from namespace-scope initialisers of a second translation
// unit. Which unit initialises first is up to the linker; either order works
// because the process-wide set is built on first use.
#include <chrono>
#include <cstdint>

#include "platform/stdflag/stdflag.h"

namespace brisko::stdflag {

// Read by stdflag_init_test.cc.
extern int64_t* const init_retries;
extern std::chrono::nanoseconds* const init_wait;

int64_t* const init_retries = Int("init_retries", 3, "attempts");
std::chrono::nanoseconds* const init_wait =
    Duration("init_wait", std::chrono::milliseconds(250), "pause");

}  // namespace brisko::stdflag
