/*
 * Builds the usage record of one run and renders it as text. Entry gathers host, time, user id and
 * build stamp into a Log, and Message formats those fields as quoted key-value pairs.
 * internal::syslogMessage puts a fixed priority and tag in front of Message's text and lets
 * LogUnhashedArgv decide whether the arguments appear.
 */
#include "base/toollog/log.h"

#include <string>
#include <utility>
#include <vector>

#include "base/build/build.h"
#include "platform/format/format.h"
#include "platform/host/host.h"

namespace brisko::toollog {

// syslogMessage reads it on every call, so a change applies to every line made afterwards.
constinit bool LogUnhashedArgv = false;

namespace {

// Priority of the syslog line: facility 4 (security and authorisation),
// severity 6 (informational).
constexpr int kSyslogPriority = 38;

}  // namespace

namespace internal {

void InitModule() { build::internal::InitModule(); }

int32_t narrowUid(uint64_t uid) {
  // Two's-complement conversion of the low 32 bits (defined since C++20).
  return static_cast<int32_t>(static_cast<uint32_t>(uid));
}

int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  // floor rounds towards the past, so -100 ms gives -1, where truncation would give 0.
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

std::string syslogMessage(const Log& t) {
  return platform::Format("<%d>%sToolLogProto tarrow_tag=pindle_initbrisko %s",
                          {kSyslogPriority, "", Message(t, LogUnhashedArgv)});
}

}  // namespace internal

Log Entry(std::vector<std::string> args) {
  build::internal::InitModule();
  std::string host = platform::HostName().first;  // empty on failure
  auto now = std::chrono::system_clock::now();
  uint32_t uid = platform::RealUserId();
  std::string_view label = build::_BUILD_TARGET;
  std::chrono::sys_seconds built = build::Time();
  std::string version = platform::Format("%d", {build::CL()});

  Log t;
  t.HostName = std::move(host);
  t.Language = std::string(kLanguage);
  t.Argv = std::move(args);
  t.LogTimestamp = internal::unixSeconds(now);
  t.Uid = internal::narrowUid(uid);
  t.LogPath = std::string(label);
  t.BuildTimestamp = built.time_since_epoch().count();
  t.Version = std::move(version);
  return t;
}

std::string Message(const Log& t, bool withArgs) {
  std::string m = platform::Format(
      "host_name: %q language: %q log_timestamp: %d uid: %d log_path: %q "
      "build_timestamp: %d version: %q logger: ",
      {t.HostName, t.Language, t.LogTimestamp, t.Uid, t.LogPath,
       t.BuildTimestamp, t.Version});
  // The logger value is fixed text, not a quoted field.
  m += '"';
  // The closing quote is followed by a blank, so the argv pairs append directly and a message
  // without args ends in that blank.
  m += "syslog_";
  m += kLanguage;
  m += "\" ";
  if (withArgs) {
    for (size_t i = 0; i < t.Argv.size(); ++i) {
      // The separator goes only between pairs, so the last pair has nothing after it.
      if (i > 0) m += ' ';
      m += platform::Format("argv: %q", {t.Argv[i]});
    }
  }
  return m;
}

}  // namespace brisko::toollog
