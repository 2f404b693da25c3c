// guarded: a tool that vets every file that its code opens.
//
// The library's file layer asks a check hook before each open; the tool
// puts its own check there before it starts. Here: reading is allowed
// anywhere, writing only below /tmp.
//
//   $ guarded /etc/passwd /var/tmp/x.out /tmp/x.out
//   /etc/passwd: opened for reading
//   /var/tmp/x.out: open /var/tmp/x.out: writes go below /tmp only
//   /tmp/x.out: opened for writing
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "base/flag/flag.h"
#include "base/securityhook/securityhook.h"
#include "base/startup/startup.h"
#include "platform/error/error.h"
#include "platform/file/file.h"

namespace {

brisko::Error WritesBelowTmp(int perm, std::string_view path, int64_t /*op*/,
                             std::span<const std::string> /*args*/) {
  if ((perm & brisko::platform::file::kPermWrite) == 0 ||
      path.starts_with("/tmp/")) {
    return brisko::Error();
  }
  return brisko::Error::New("writes go below /tmp only");
}

}  // namespace

int main() {
  // Before brisko::Init(), so that the library's own opens are vetted too.
  brisko::securityhook::internal::StoreFileHook(
      brisko::securityhook::FileCheckHook(&WritesBelowTmp));
  brisko::Init();
  for (const std::string& path : brisko::flag::CommandLine().Args()) {
    // A path ending in ".out" is opened for writing, any other for reading.
    const bool write = path.ends_with(".out");
    auto [file, err] = brisko::platform::file::OpenFile(
        path, write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, 0644);
    if (err) {
      std::printf("%s: %s\n", path.c_str(), err.message().c_str());
    } else {
      std::printf("%s: opened for %s\n", path.c_str(),
                  write ? "writing" : "reading");
    }
  }
  return 0;
}
