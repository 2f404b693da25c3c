// The platform's file layer: the one place where this system opens files.
//
// Every open goes through OpenFile, which first asks the open check point
// (the file-check hook slot, filled once at start-up by the safety-hooks
// module) whether the open may proceed:
//
//   auto [file, err] = brisko::platform::file::OpenFile(
//       path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
//   if (err) { /* "open <path>: <reason>" or the system's own reason */ }
//   // file closes itself when it goes out of scope.
//
// Descriptors are opened with O_CLOEXEC.
#ifndef BRISKO_PLATFORM_FILE_FILE_H_
#define BRISKO_PLATFORM_FILE_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/error.h"

namespace brisko::platform::file {

// Access bits of a check's `perm`.
inline constexpr int kPermRead = 1;
inline constexpr int kPermWrite = 2;

// Operation codes of a check's `op`, and OpName(op): "fork/exec", "open",
// "remove", "symlink", "link", "rename" for 1, 2, 4, 8, 16, 32; the empty
// text for any other code.
inline constexpr int64_t kOpForkExec = 1;
inline constexpr int64_t kOpOpen = 2;
inline constexpr int64_t kOpRemove = 4;
inline constexpr int64_t kOpSymlink = 8;
inline constexpr int64_t kOpLink = 16;
inline constexpr int64_t kOpRename = 32;
std::string_view OpName(int64_t op);

// The shape of the file-check slot. An empty Error allows the operation;
// any other refuses it, its message being the reason.
using FileCheckHook = Error (*)(int perm, std::string_view path, int64_t op,
                                std::span<const std::string> args);

// SetFileHook(hook) fills the file-check slot. A second call is a fatal
// error "SetFileHook called more than once". Called during module
// initialisation, before any task exists; read without locks afterwards.
void SetFileHook(FileCheckHook hook);

// checkOpenFile(name, flag, mode): the open check point. With the slot
// empty, allows. Otherwise calls the hook with perm (3 when O_RDWR's bit is
// set, else 2 when O_WRONLY's bit is set, else 1), `name` unchanged, op 2
// and no args; a refusal becomes the path error "open <name>: <reason>".
Error checkOpenFile(std::string_view name, int flag, mode_t mode);

// An open file descriptor that closes itself.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Close() closes the descriptor now and reports a failure to close.
  Error Close();

 private:
  int fd_ = -1;
};

// OpenFile(name, flag, mode): the general open. Runs checkOpenFile first; a
// refusal returns no file and the path error without asking the system to
// open anything. A system failure gives "open <name>: <strerror text>".
std::pair<File, Error> OpenFile(std::string_view name, int flag, mode_t mode);

// Open(name): OpenFile(name, O_RDONLY, 0).
std::pair<File, Error> Open(std::string_view name);

}  // namespace brisko::platform::file

#endif  // BRISKO_PLATFORM_FILE_FILE_H_
