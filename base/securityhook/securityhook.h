// Safety hooks: the file-operation and network-connection checks.
//
// At module initialisation this module fills the platform's dial slot with
// CheckNetConnection and then its file-check slot with CheckFileOperation.
// Each check hands the question to a custom hook held in a slot of this
// module, and allows the operation when no such hook is held. Nothing in
// this system stores a custom hook, so every check passes:
//
//   brisko::Error err = brisko::securityhook::CheckFileOperation(
//       2, "/tmp/x", brisko::platform::file::kOpOpen, {});
//   // err is empty: allowed.
//
// Every tool that uses the start-up module gets the checks installed before
// its entry point runs.
#ifndef BRISKO_BASE_SECURITYHOOK_SECURITYHOOK_H_
#define BRISKO_BASE_SECURITYHOOK_SECURITYHOOK_H_

#include <any>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/file/file.h"
#include "platform/net/net.h"

namespace brisko::securityhook {

// FileCheckHook(perm, path, op, args): a file-operation check. `perm` has
// bit 1 for read and bit 2 for write; `op` is one of the codes of
// platform::file::OpName. An empty Error allows; any other refuses, its
// message being the reason. The same shape as the platform's slot.
using FileCheckHook = platform::file::FileCheckHook;

// DialHook(network, address): a network-connection check, with the same
// meaning of its result. The same shape as the platform's dial slot.
using DialHook = platform::net::DialHook;

// CheckFileOperation(perm, path, op, args) calls the custom file hook held
// by this module with the same arguments and returns its result unchanged;
// with no such hook (an empty slot, a null hook, or a slot holding any
// other type) it allows. Reads the slot once, atomically; takes no locks.
Error CheckFileOperation(int perm, std::string_view path, int64_t op,
                         std::span<const std::string> args);

// CheckNetConnection(network, address): the same with the custom dial hook.
Error CheckNetConnection(std::string_view network, std::string_view address);

namespace internal {

// InitModule() fills the platform's dial slot with CheckNetConnection, then
// its file-check slot with CheckFileOperation. Runs during module
// initialisation; further calls do nothing. A slot that someone else has
// filled already is a fatal error ("Set...Hook called more than once").
void InitModule();

// StoreFileHook(value) and StoreDialHook(value) replace the module's custom
// hook slots atomically. Only a FileCheckHook (respectively DialHook) that
// is not null counts as a hook; an empty std::any or a value of any other
// type leaves the checks allowing everything. Nothing in this system calls
// them; they exist for tests and for a tool that wants to vet operations.
void StoreFileHook(std::any value);
void StoreDialHook(std::any value);

}  // namespace internal
}  // namespace brisko::securityhook

#endif  // BRISKO_BASE_SECURITYHOOK_SECURITYHOOK_H_
