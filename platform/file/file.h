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
//
// The layer also creates directory trees (MkdirAll) and reads the status of
// a path (Lstat). Neither is an open, so neither passes the check point.
#ifndef BRISKO_PLATFORM_FILE_FILE_H_
#define BRISKO_PLATFORM_FILE_FILE_H_

#include <sys/types.h>
#include <time.h>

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
//
//   brisko::platform::file::SetFileHook(&MyCheck);
void SetFileHook(FileCheckHook hook);

// InstalledFileHook() is the hook in the file-check slot, or nullptr while
// the slot is empty.
FileCheckHook InstalledFileHook();

// checkOpenFile(name, flag, mode): the open check point. With the slot
// empty, allows. Otherwise calls the hook with perm (3 when O_RDWR's bit is
// set, else 2 when O_WRONLY's bit is set, else 1), `name` unchanged, op 2
// and no args; a refusal becomes the path error "open <name>: <reason>".
// The other open flags and `mode` play no part.
Error checkOpenFile(std::string_view name, int flag, mode_t mode);

// An open file descriptor that closes itself. Move-only.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Close() closes the descriptor now and reports a failure to close
  // ("close: <reason>"). The descriptor is given up either way. Closing a
  // File that is not open fails with "close: file already closed".
  Error Close();

 private:
  int fd_ = -1;
};

// OpenFile(name, flag, mode): the general open. Runs checkOpenFile first; a
// refusal returns no file and the path error without asking the system to
// open anything. O_CLOEXEC is always added to `flag`. A system failure
// gives "open <name>: <strerror text>"; a name holding a zero byte is
// refused with "open <name>: Invalid argument" instead of being cut short.
std::pair<File, Error> OpenFile(std::string_view name, int flag, mode_t mode);

// Open(name): OpenFile(name, O_RDONLY, 0).
std::pair<File, Error> Open(std::string_view name);

// MkdirAll(path, mode) creates the directory `path` and every missing parent
// directory, each with `mode` as reduced by the process's file-creation
// mask. A directory that already exists at `path` (or a symbolic link to
// one) is accepted unchanged. Anything else in the way fails with
// "mkdir <path>: Not a directory"; other failures give
// "mkdir <dir>: <strerror text>" for the directory that could not be made.
//
//   if (Error err = MkdirAll("/tmp/a/b", 0700)) { ... }
Error MkdirAll(std::string_view path, mode_t mode);

// The status of a path, as Lstat reports it.
struct FileInfo {
  uid_t owner = 0;        // the owner's user id
  mode_t mode = 0;        // st_mode: file type bits and permission bits
  bool is_directory = false;
  bool is_symlink = false;
  timespec modification_time = {};  // wall-clock time of the last change

  // PermissionBits(): the nine rwx bits (mode & 0777).
  mode_t PermissionBits() const { return mode & 0777; }
  // ModificationNanos(): modification_time in nanoseconds since the epoch.
  int64_t ModificationNanos() const {
    return int64_t{modification_time.tv_sec} * 1000000000 +
           modification_time.tv_nsec;
  }
};

// Lstat(path) reads the status of `path` without following a final
// symbolic link. Failure gives "lstat <path>: <strerror text>" and an
// all-zero FileInfo.
std::pair<FileInfo, Error> Lstat(std::string_view path);

}  // namespace brisko::platform::file

#endif  // BRISKO_PLATFORM_FILE_FILE_H_
