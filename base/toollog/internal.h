// The steps of usage delivery, for the module's tests and benchmarks.
//
// Init() runs logUsage() on a background task. Tests call the steps
// directly, on the calling thread, with the marker root moved away from
// /tmp:
//
//   brisko::toollog::internal::SetMarkerRootForTest(scratch_dir);
//   brisko::toollog::internal::logUsage(record);
#ifndef BRISKO_BASE_TOOLLOG_INTERNAL_H_
#define BRISKO_BASE_TOOLLOG_INTERNAL_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/toollog/toollog.h"
#include "platform/error/error.h"
#include "platform/net/net.h"

namespace brisko::toollog::internal {

// The directory that holds the marker directories.
inline constexpr std::string_view kMarkerRoot = "/tmp";

// How long a marker keeps syslog delivery of its tool quiet.
inline constexpr std::chrono::hours kMarkerWindow{24};

// logUsage(entry): the body of the delivery task. Tries the usage daemon
// (when LogUnhashedArgv is off and the host name matches a suffix); on
// success it is done. Otherwise asks shouldLog() whether syslog is due;
// when it is, or when LogUnhashedArgv forces it, sends the syslog line to
// openSyslog()'s socket (if any) and then touches the marker as its last
// act. Never reports.
void logUsage(const Log& entry);

// logWithTivvy(entry) connects a stream socket to tivvyAddress and writes
// Message(entry, true) with one write under a deadline of writeTimeout.
// Returns the dial or write error, or "wrote only %d out of %d" for a short
// write; empty on success. The socket is closed on every way out.
Error logWithTivvy(const Log& entry);

// openSyslog() is the first socket that connects of datagram, stream and
// sequenced packet, each tried on every path of syslogEndpoints in order;
// nullopt when none does.
std::optional<platform::net::Conn> openSyslog();

// shouldLog(binaryLabel, dir) is the once-a-day check: true and the marker
// path when the syslog line is due; false and "" when it is not, or when
// the marker directory <dir>/initbrisko_syslog_dir.<uid> cannot be made or
// is not a directory of this user with permission bits 0700.
std::pair<bool, std::string> shouldLog(std::string_view binaryLabel,
                                       std::string_view dir);

// shouldLogAt(binaryLabel, dir, now): shouldLog() with the current time
// given. A marker modified at or before now - 24 h is stale.
std::pair<bool, std::string> shouldLogAt(
    std::string_view binaryLabel, std::string_view dir,
    std::chrono::system_clock::time_point now);

// touchMarker(doneMarker) opens `doneMarker` write-only through the file
// layer (and so past its check hook), creating it with mode 0600 or
// truncating it, which sets its modification time to now, and closes it at
// once. Every failure, that of an empty path included, is ignored.
void touchMarker(const std::string& doneMarker);

// markerFileName(binaryLabel) is the label with every "/" and then every
// "." replaced by "_": "//a.b/c:d.e" gives "__a_b_c:d_e".
std::string markerFileName(std::string_view binaryLabel);

// markerDirectory(dir, uid) is "<dir>/initbrisko_syslog_dir.<uid>".
std::string markerDirectory(std::string_view dir, uint32_t uid);

// hasDaemonSuffix(hostName) is whether `hostName` ends with one of
// tivvyHostSuffixes, byte for byte.
bool hasDaemonSuffix(std::string_view hostName);

// SetMarkerRootForTest(dir) makes logUsage() keep its marker directories
// in `dir` instead of /tmp. Call it before the delivery task starts.
void SetMarkerRootForTest(std::string dir);

// MarkerRoot() is the directory logUsage() hands to shouldLog().
std::string_view MarkerRoot();

// WaitForDeliveryForTest() blocks until the delivery task that Init()
// started has finished its work. The library never calls it; a test tool
// does, so that a test sees the whole effect of a run once it has ended.
// REQUIRES: Init() has started the task (otherwise it waits for ever).
void WaitForDeliveryForTest();

}  // namespace brisko::toollog::internal

#endif  // BRISKO_BASE_TOOLLOG_INTERNAL_H_
