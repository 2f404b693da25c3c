// Host facts: the host name and the real user id.
//
//   std::string host = brisko::platform::HostName();  // "" when unknown
#ifndef BRISKO_PLATFORM_HOST_HOST_H_
#define BRISKO_PLATFORM_HOST_HOST_H_

#include <cstdint>
#include <string>

#include "platform/error/error.h"

namespace brisko::platform {

// HostName(): the kernel's node name (uname). Where that gives no name of 1
// to 63 bytes, the contents of /proc/sys/kernel/hostname without the final
// line feed, read through the file layer (so the file-check hook sees the
// open). Returns the name and an empty Error, or "" and the failure.
std::pair<std::string, Error> HostName();

// RealUserId(): getuid().
uint32_t RealUserId();

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_HOST_HOST_H_
