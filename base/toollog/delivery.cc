// Usage delivery: the start-up function Init() and the delivery task.
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/build/build.h"
#include "base/toollog/internal.h"
#include "base/toollog/log.h"
#include "base/toollog/toollog.h"
#include "platform/argv/argv.h"
#include "platform/file/file.h"
#include "platform/format/format.h"
#include "platform/host/host.h"
#include "platform/net/net.h"

// Defaults of the settings that a site may choose when it configures the
// library (see base/toollog/CMakeLists.txt).
#ifndef BRISKO_USAGE_HOST_SUFFIX_1
#define BRISKO_USAGE_HOST_SUFFIX_1 ".usage-logging.internal"
#endif
#ifndef BRISKO_USAGE_HOST_SUFFIX_2
#define BRISKO_USAGE_HOST_SUFFIX_2 ".usage-logging.home.arpa"
#endif
#ifndef BRISKO_USAGE_DAEMON_ADDRESS
#define BRISKO_USAGE_DAEMON_ADDRESS "@brisko-toollogger-tivvy"
#endif
#ifndef BRISKO_SYSLOG_ENDPOINT_LIST
#define BRISKO_SYSLOG_ENDPOINT_LIST "/dev/log", "/var/run/syslog"
#endif

namespace brisko::toollog {
namespace {

constexpr std::string_view kDefaultSyslogEndpoints[] = {
    BRISKO_SYSLOG_ENDPOINT_LIST};

// Name of a user's marker directory; %d is the real user id.
constexpr std::string_view kMarkerDirectoryFormat = "initbrisko_syslog_dir.%d";
constexpr mode_t kMarkerDirectoryMode = 0700;
constexpr mode_t kMarkerFileMode = 0600;

// The socket kinds tried for syslog, in order, and that of the daemon.
constexpr std::string_view kSyslogKinds[] = {"unixgram", "unix", "unixpacket"};
constexpr std::string_view kDaemonKind = "unix";

// The record handed to the delivery task. It lives until the process ends:
// the task may still be reading it while the process exits.
constinit std::atomic<const Log*> deliveredRecord{nullptr};

// Set once the delivery task has finished its work.
constinit std::atomic<bool> deliveryDone{false};

// Where logUsage keeps the marker directories when a test moved them; the
// text is never freed. Set only by SetMarkerRootForTest.
constinit std::atomic<const std::string*> markerRootOverride{nullptr};

// The usage logger initialises after the build stamp (105), whose
// variables Entry() reads; it has no work of its own (see log.h).
__attribute__((constructor(106))) void InitToollogModule() {
  internal::InitModule();
}

}  // namespace

constinit std::array<std::string_view, 2> tivvyHostSuffixes = {
    BRISKO_USAGE_HOST_SUFFIX_1, BRISKO_USAGE_HOST_SUFFIX_2};
constinit std::string_view tivvyAddress = BRISKO_USAGE_DAEMON_ADDRESS;
constinit std::span<const std::string_view> syslogEndpoints =
    kDefaultSyslogEndpoints;
constinit std::chrono::nanoseconds writeTimeout = std::chrono::seconds(1);

namespace internal {

bool hasDaemonSuffix(std::string_view hostName) {
  for (std::string_view suffix : tivvyHostSuffixes) {
    if (hostName.ends_with(suffix)) return true;
  }
  return false;
}

std::string markerFileName(std::string_view binaryLabel) {
  std::string munged(binaryLabel);
  for (char& c : munged) {
    if (c == '/') c = '_';
  }
  for (char& c : munged) {
    if (c == '.') c = '_';
  }
  return munged;
}

std::string markerDirectory(std::string_view dir, uint32_t uid) {
  std::string path(dir);
  path += '/';
  path += platform::Format(kMarkerDirectoryFormat, {uid});
  return path;
}

std::pair<bool, std::string> shouldLogAt(
    std::string_view binaryLabel, std::string_view dir,
    std::chrono::system_clock::time_point now) {
  const std::string markerDir = markerDirectory(dir, platform::RealUserId());
  if (platform::file::MkdirAll(markerDir, kMarkerDirectoryMode)) {
    return {false, ""};
  }
  // The directory keeps other users from placing or aging markers for this
  // one, so it must be this user's own, a real directory (not a link to
  // one), and closed to everyone else.
  auto [info, err] = platform::file::Lstat(markerDir);
  if (err) return {false, ""};
  if (info.owner != platform::RealUserId()) return {false, ""};
  if (!info.is_directory) return {false, ""};
  if (info.PermissionBits() != kMarkerDirectoryMode) return {false, ""};

  std::string doneMarker = markerDir + "/" + markerFileName(binaryLabel);
  auto [marker, marker_err] = platform::file::Lstat(doneMarker);
  if (!marker_err) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(marker.ModificationNanos())));
    if (modified > now - kMarkerWindow) return {false, ""};
  }
  return {true, std::move(doneMarker)};
}

std::pair<bool, std::string> shouldLog(std::string_view binaryLabel,
                                       std::string_view dir) {
  return shouldLogAt(binaryLabel, dir, std::chrono::system_clock::now());
}

void touchMarker(const std::string& doneMarker) {
  auto [file, err] = platform::file::OpenFile(
      doneMarker, O_WRONLY | O_CREAT | O_TRUNC, kMarkerFileMode);
  if (!err) (void)file.Close();
}

std::optional<platform::net::Conn> openSyslog() {
  for (std::string_view kind : kSyslogKinds) {
    for (std::string_view endpoint : syslogEndpoints) {
      auto [conn, err] = platform::net::DialUnix(kind, endpoint);
      if (!err) return std::move(conn);
    }
  }
  return std::nullopt;
}

Error logWithTivvy(const Log& entry) {
  auto [conn, err] = platform::net::DialUnix(kDaemonKind, tivvyAddress);
  if (err) return err;
  const std::string message = Message(entry, /*withArgs=*/true);
  (void)conn.SetWriteDeadline(writeTimeout);
  auto [written, write_err] = conn.Write(message);
  (void)conn.Close();
  if (write_err) return write_err;
  if (written != message.size()) {
    return Error::New(platform::Format("wrote only %d out of %d",
                                       {written, message.size()}));
  }
  return Error();
}

void logUsage(const Log& entry) {
  if (!LogUnhashedArgv && hasDaemonSuffix(entry.HostName)) {
    if (!logWithTivvy(entry)) return;
  }
  auto [due, doneMarker] = shouldLog(entry.LogPath, MarkerRoot());
  if (!due && !LogUnhashedArgv) return;
  // From here on, every way out ends with the marker touch.
  if (std::optional<platform::net::Conn> conn = openSyslog()) {
    (void)conn->SetWriteDeadline(writeTimeout);
    (void)conn->Write(syslogMessage(entry));
    (void)conn->Close();
  }
  touchMarker(doneMarker);
}

void SetMarkerRootForTest(std::string dir) {
  // Every root ever set stays (reachable) until the process ends: a task
  // may still be reading an earlier one.
  static auto* const roots = new std::deque<std::string>();
  roots->push_back(std::move(dir));
  markerRootOverride.store(&roots->back());
}

std::string_view MarkerRoot() {
  const std::string* root = markerRootOverride.load();
  return root != nullptr ? std::string_view(*root) : kMarkerRoot;
}

void WaitForDeliveryForTest() { deliveryDone.wait(false); }

}  // namespace internal

void Init() {
  // A private copy of the argument vector: the record refers to it, and
  // nobody changes it afterwards.
  const std::vector<std::string>& args = platform::Args();
  const Log* record = new Log(Entry(std::vector<std::string>(args)));
  deliveredRecord.store(record);
  try {
    std::thread([record] {
      internal::logUsage(*record);
      deliveryDone.store(true);
      deliveryDone.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a process or thread limit): the record is not
    // delivered, and the tool goes on as if it had been.
  }
}

}  // namespace brisko::toollog
