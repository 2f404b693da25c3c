/*
 * Turns a message into a dated line and writes that line to standard error in one call. DatedLine
 * depends only on `now` and the process's time zone, so LogLine just adds the clock and the
 * writer.
 */
#include "platform/logger/logger.h"

#include <cstdio>

#include "platform/writer/writer.h"

namespace brisko::platform {

std::string DatedLine(std::string_view message, time_t now) {
  // "YYYY/MM/DD HH:MM:SS " is 20 bytes for years 0..9999; the buffer leaves
  // room for any year an int can hold.
  char stamp[64] = "0000/00/00 00:00:00 ";
  // This matches the default stamp, which is used as it stands when localtime_r fails.
  size_t stamp_size = 20;
  struct tm local;
  if (localtime_r(&now, &local) != nullptr) {
    const int n = std::snprintf(
        stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
    // snprintf returns the length it would have written. A value of sizeof stamp or more means the
    // text was cut, so the default stamp is kept.
    if (n > 0 && static_cast<size_t>(n) < sizeof stamp) {
      stamp_size = static_cast<size_t>(n);
    }
  }
  std::string line;
  line.reserve(stamp_size + message.size() + 1);
  line.append(stamp, stamp_size);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void LogLine(std::string_view message) {
  Stderr().Write(DatedLine(message, time(nullptr)));
}

}  // namespace brisko::platform
