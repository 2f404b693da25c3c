// The standard logger: one dated line on standard error.
//
//   brisko::platform::LogLine("brisko.Init/InitArchive: called multiple times");
//   // stderr: 2024/05/01 13:04:05 brisko.Init/InitArchive: called multiple times
//
// The date and time are local (the process's time zone, as localtime_r sees
// it). The whole line is handed to the writer at once, so lines logged from
// several threads are not cut into one another.
#ifndef BRISKO_PLATFORM_LOGGER_LOGGER_H_
#define BRISKO_PLATFORM_LOGGER_LOGGER_H_

#include <ctime>
#include <string>
#include <string_view>

namespace brisko::platform {

// DatedLine(message, now) is the line that LogLine writes at time `now`:
// the local date as "YYYY/MM/DD", a blank, the local time as "HH:MM:SS", a
// blank, `message` and a newline. A message that already ends with a newline
// gets no second one. When `now` cannot be turned into a local time, the date
// and time read "0000/00/00 00:00:00".
//
//   DatedLine("started", t)  // "2024/05/01 13:04:05 started\n"
std::string DatedLine(std::string_view message, time_t now);

// LogLine(message) writes DatedLine(message, time(nullptr)) to Stderr() in
// one write. Safe to call from any thread; failures to write are ignored.
void LogLine(std::string_view message);

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_LOGGER_LOGGER_H_
