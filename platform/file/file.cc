#include "platform/file/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/fatal/fatal.h"

namespace brisko::platform::file {
namespace {

// The file-check slot. Constant-initialised, so it is empty before any
// initialiser runs; filled once during module initialisation and only read
// afterwards. Atomic so that a reader on another task never sees a torn
// value, even though the slot is written before any task exists.
constinit std::atomic<FileCheckHook> file_hook{nullptr};

// PathError(op, path, reason): "<op> <path>: <reason>".
Error PathError(std::string_view op, std::string_view path,
                std::string_view reason) {
  std::string text;
  text.reserve(op.size() + path.size() + reason.size() + 3);
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return Error::New(std::move(text));
}

Error PathErrno(std::string_view op, std::string_view path, int errnum) {
  return PathError(op, path, SystemErrorText(errnum));
}

// The system calls take zero-terminated names; a name that holds a zero
// byte would name some other file, so it is refused instead.
bool HasZeroByte(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view OpName(int64_t op) {
  switch (op) {
    case kOpForkExec:
      return "fork/exec";
    case kOpOpen:
      return "open";
    case kOpRemove:
      return "remove";
    case kOpSymlink:
      return "symlink";
    case kOpLink:
      return "link";
    case kOpRename:
      return "rename";
    default:
      return "";
  }
}

void SetFileHook(FileCheckHook hook) {
  FileCheckHook empty = nullptr;
  if (!file_hook.compare_exchange_strong(empty, hook,
                                         std::memory_order_acq_rel)) {
    Fatal("SetFileHook called more than once");
  }
}

FileCheckHook InstalledFileHook() {
  return file_hook.load(std::memory_order_acquire);
}

Error checkOpenFile(std::string_view name, int flag, mode_t /*mode*/) {
  FileCheckHook hook = InstalledFileHook();
  if (hook == nullptr) return Error();
  // On Linux O_WRONLY is 1 and O_RDWR is 2; the read bit is always asked
  // for unless the open is write-only.
  int perm = kPermRead;
  if (flag & O_RDWR) {
    perm = kPermRead | kPermWrite;
  } else if (flag & O_WRONLY) {
    perm = kPermWrite;
  }
  Error refusal = hook(perm, name, kOpOpen, std::span<const std::string>());
  if (!refusal) return Error();
  return PathError(OpName(kOpOpen), name, refusal.message());
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Error File::Close() {
  if (fd_ < 0) return Error::New("close: file already closed");
  int fd = std::exchange(fd_, -1);
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is never retried.
  if (::close(fd) != 0) {
    return Error::New("close: " + SystemErrorText(errno));
  }
  return Error();
}

std::pair<File, Error> OpenFile(std::string_view name, int flag, mode_t mode) {
  if (Error err = checkOpenFile(name, flag, mode)) {
    return {File(), std::move(err)};
  }
  if (HasZeroByte(name)) {
    return {File(), PathErrno(OpName(kOpOpen), name, EINVAL)};
  }
  const std::string path(name);
  int fd;
  do {
    fd = ::open(path.c_str(), flag | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {File(), PathErrno(OpName(kOpOpen), name, errno)};
  return {File(fd), Error()};
}

std::pair<File, Error> Open(std::string_view name) {
  return OpenFile(name, O_RDONLY, 0);
}

Error MkdirAll(std::string_view path, mode_t mode) {
  if (HasZeroByte(path)) return PathErrno("mkdir", path, EINVAL);
  const std::string dir(path);
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return PathErrno("mkdir", path, ENOTDIR);
  }

  // Make the parent first: the text before the last slash, trailing
  // slashes of `path` disregarded. The root and a bare name have none.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash != std::string_view::npos && slash > 0) {
    if (Error err = MkdirAll(path.substr(0, slash), mode)) return err;
  }

  if (::mkdir(dir.c_str(), mode) != 0) {
    int saved = errno;
    // Someone else may have made it in the meantime; that is success too.
    if (IsDirectory(dir)) return Error();
    return PathErrno("mkdir", path, saved);
  }
  return Error();
}

std::pair<FileInfo, Error> Lstat(std::string_view path) {
  if (HasZeroByte(path)) return {FileInfo(), PathErrno("lstat", path, EINVAL)};
  const std::string name(path);
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) {
    return {FileInfo(), PathErrno("lstat", path, errno)};
  }
  FileInfo info;
  info.owner = st.st_uid;
  info.mode = st.st_mode;
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.modification_time = st.st_mtim;
  return {info, Error()};
}

}  // namespace brisko::platform::file
