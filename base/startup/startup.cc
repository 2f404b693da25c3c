#include "base/startup/startup.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/build/build.h"
#include "base/flag/flag.h"
#include "base/flag/internal.h"
#include "base/securityhook/securityhook.h"
#include "base/startup/internal.h"
#include "base/toollog/toollog.h"
#include "platform/fatal/fatal.h"
#include "platform/logger/logger.h"

namespace brisko {
namespace {

// One registered start-up function and the call site that registered it.
struct initFunc {
  std::function<void()> f;
  platform::CallSite caller;
};

// Filled during module initialisation on the main thread and only read by
// Init afterwards, so it takes no lock. Never destroyed.
std::vector<initFunc>& initFuncs() {
  static auto* const funcs = new std::vector<initFunc>();
  return *funcs;
}

// Plain atomics, constant-initialised.
constinit std::atomic<uint32_t> initialized{0};
constinit std::atomic<uint32_t> initializedArchive{0};
constinit std::atomic<void (*)()> altFlagParser{nullptr};

// The flush registry. `run` is held for a whole flush; `list_mutex` only
// while the list is read or appended to. Lock order: run, then list_mutex.
// Never destroyed: the start-up flusher may run while the process exits.
struct FlushRegistry {
  std::mutex list_mutex;
  std::vector<std::function<void()>> list;
  std::mutex run;
};

FlushRegistry& flush() {
  static auto* const registry = new FlushRegistry();
  return *registry;
}

constexpr char kMultipleInit[] =
    "brisko.Init/InitArchive: called multiple times";

bool module_initialized = false;

// The first start-up function: starts the start-up flusher and returns at
// once. A process that cannot start a thread goes on without the delayed
// flush rather than failing at start-up.
void startFlusher() {
  try {
    std::thread(internal::startupFlusher).detach();
  } catch (const std::system_error&) {
  }
}

// Runs after every module the start-up sequence depends on has had its own
// initialiser (flags 103, check hooks 104, build stamp 105, usage logger
// 106); InitModule also brings them up itself, so the order holds in shared
// links too.
__attribute__((constructor(107))) void InitStartupModule() {
  internal::InitModule();
}

}  // namespace

namespace internal {

void InitModule() {
  if (module_initialized) return;
  module_initialized = true;
  flag::internal::InitModule();
  securityhook::internal::InitModule();
  build::internal::InitModule();
  toollog::internal::InitModule();
  RegisterInit(startFlusher);
  RegisterInit(toollog::Init);
}

void callInitFuncs() {
  // Only the functions registered when the step begins; one registered by a
  // start-up function is not run. Copy each before calling it: a
  // registration may reallocate the list.
  const size_t count = initFuncs().size();
  for (size_t i = 0; i < count; ++i) {
    std::function<void()> f = initFuncs()[i].f;
    f();
  }
}

void startupFlusher() {
  std::this_thread::sleep_for(kStartupFlushDelay);
  Flush();
}

void SetInitializedArchive(uint32_t value) { initializedArchive = value; }

void SetAltFlagParser(void (*parser)()) { altFlagParser = parser; }

}  // namespace internal

void RegisterInit(std::function<void()> f, platform::CallSite caller) {
  initFuncs().push_back(initFunc{std::move(f), caller});
}

void Init() {
  internal::InitModule();
  if (initializedArchive.load() != 0) return;
  uint32_t expected = 0;
  if (!initialized.compare_exchange_strong(expected, 1)) {
    platform::LogLine(kMultipleInit);
    platform::Fatal(kMultipleInit);
  }
  if (void (*parser)() = altFlagParser.load()) {
    parser();
  } else {
    flag::Parse();
  }
  internal::callInitFuncs();
}

void Flush() {
  FlushRegistry& registry = flush();
  std::lock_guard<std::mutex> run_lock(registry.run);
  std::vector<std::function<void()>> functions;
  {
    std::lock_guard<std::mutex> list_lock(registry.list_mutex);
    functions = registry.list;
  }
  for (auto it = functions.rbegin(); it != functions.rend(); ++it) (*it)();
}

void RegisterFlush(std::function<void()> f) {
  FlushRegistry& registry = flush();
  std::lock_guard<std::mutex> list_lock(registry.list_mutex);
  registry.list.push_back(std::move(f));
}

}  // namespace brisko
