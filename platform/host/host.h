// Host facts: the host name and the real user id.
//
//   auto [host, err] = brisko::platform::HostName();  // "" and err when unknown
//   uint32_t uid = brisko::platform::RealUserId();
#ifndef BRISKO_PLATFORM_HOST_HOST_H_
#define BRISKO_PLATFORM_HOST_HOST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/error.h"

namespace brisko::platform {

// HostName(): the kernel's node name (uname). Where that gives no name of 1
// to 63 bytes, the contents of /proc/sys/kernel/hostname without one final
// line feed, read through the file layer (so the file-check hook sees the
// open, read-only). Returns the name and an empty Error, or "" and the
// failure ("open <path>: <reason>" or "read <path>: <reason>").
std::pair<std::string, Error> HostName();

// RealUserId(): getuid().
uint32_t RealUserId();

namespace internal {

// The file read when the node name is unusable.
inline constexpr std::string_view kHostNameFile = "/proc/sys/kernel/hostname";

// HostNameFrom(node_name, fallback_path): HostName() with the node name
// given rather than asked for, and the fallback file named. An unusable
// node name is passed as "" (uname failed) or as the text uname gave.
std::pair<std::string, Error> HostNameFrom(std::string_view node_name,
                                           std::string_view fallback_path);

}  // namespace internal
}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_HOST_HOST_H_
