#include "base/securityhook/securityhook.h"

#include <atomic>
#include <memory>
#include <utility>

namespace brisko::securityhook {
namespace {

// An atomically replaced slot that may hold a value of any type. Readers
// load the whole holder at once, so they see either a complete hook or
// none, even while another task stores a new one.
using Slot = std::atomic<std::shared_ptr<const std::any>>;

// The module's custom hook slots. Made on first use and never destroyed:
// a background task may run a check while the process exits.
Slot& fileHook() {
  static Slot& slot = *new Slot();
  return slot;
}

Slot& dialHook() {
  static Slot& slot = *new Slot();
  return slot;
}

// Held(slot): the hook of type `Hook` that `slot` holds, or nullptr.
template <typename Hook>
Hook Held(Slot& slot) {
  std::shared_ptr<const std::any> holder = slot.load();
  if (holder == nullptr) return nullptr;
  const Hook* hook = std::any_cast<Hook>(holder.get());
  return hook == nullptr ? nullptr : *hook;
}

void Store(Slot& slot, std::any value) {
  slot.store(std::make_shared<const std::any>(std::move(value)));
}

// Installs the checks before the build stamp (105), the usage logger (106)
// and the start-up module (107), and after the argument capture (101) and
// the flag module (103).
__attribute__((constructor(104))) void InitAtStart() { internal::InitModule(); }

}  // namespace

Error CheckFileOperation(int perm, std::string_view path, int64_t op,
                         std::span<const std::string> args) {
  if (FileCheckHook hook = Held<FileCheckHook>(fileHook())) {
    return hook(perm, path, op, args);
  }
  return Error();
}

Error CheckNetConnection(std::string_view network, std::string_view address) {
  if (DialHook hook = Held<DialHook>(dialHook())) {
    return hook(network, address);
  }
  return Error();
}

namespace internal {

void InitModule() {
  // A function-local static runs its initialiser exactly once, even when
  // the start-up module calls this a second time.
  static const bool installed = [] {
    platform::net::SetDialHook(&CheckNetConnection);
    platform::file::SetFileHook(&CheckFileOperation);
    return true;
  }();
  (void)installed;
}

void StoreFileHook(std::any value) { Store(fileHook(), std::move(value)); }

void StoreDialHook(std::any value) { Store(dialHook(), std::move(value)); }

}  // namespace internal
}  // namespace brisko::securityhook
