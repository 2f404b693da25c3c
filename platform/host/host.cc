#include "platform/host/host.h"

#include <errno.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file/file.h"

namespace brisko::platform {
namespace {

// uname's node name field holds 64 bytes and a zero; a name that fills it
// may have been cut short, so only 1 to 63 bytes are trusted.
constexpr size_t kLongestTrustedNodeName = 63;

// A host name is at most 253 bytes; the fallback file is read no further
// than this, whatever it holds.
constexpr size_t kLongestFallbackRead = 4096;

}  // namespace

namespace internal {

std::pair<std::string, Error> HostNameFrom(std::string_view node_name,
                                           std::string_view fallback_path) {
  if (!node_name.empty() && node_name.size() <= kLongestTrustedNodeName) {
    return {std::string(node_name), Error()};
  }
  auto [file, open_err] = file::Open(fallback_path);
  if (open_err) return {"", std::move(open_err)};
  std::string name;
  char buffer[512];
  while (name.size() < kLongestFallbackRead) {
    const size_t want =
        std::min(sizeof buffer, kLongestFallbackRead - name.size());
    ssize_t n = ::read(file.fd(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      return {"", Error::New("read " + std::string(fallback_path) + ": " +
                             SystemErrorText(saved))};
    }
    if (n == 0) break;
    name.append(buffer, static_cast<size_t>(n));
  }
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return {std::move(name), Error()};
}

}  // namespace internal

std::pair<std::string, Error> HostName() {
  struct utsname names;
  std::string_view node_name;
  if (::uname(&names) == 0) {
    node_name = std::string_view(
        names.nodename, ::strnlen(names.nodename, sizeof names.nodename));
  }
  return internal::HostNameFrom(node_name, internal::kHostNameFile);
}

uint32_t RealUserId() { return static_cast<uint32_t>(::getuid()); }

}  // namespace brisko::platform
