// usage_probe_tool: a tool for the usage logger's tests, which point its
// delivery at their own daemons, syslog sockets and marker directory.
//
// Before the start-up sequence runs, it takes settings from the
// environment (test-only: the library itself reads no environment):
//
//   BRISKO_PROBE_TIVVY_ADDRESS    tivvyAddress
//   BRISKO_PROBE_HOST_SUFFIXES    tivvyHostSuffixes, two, ","-separated
//   BRISKO_PROBE_SYSLOG_ENDPOINTS syslogEndpoints, ","-separated (may be
//                                 empty: no endpoint at all)
//   BRISKO_PROBE_MARKER_ROOT      the directory of the marker directories
//   BRISKO_PROBE_LOG_UNHASHED_ARGV=1   turns LogUnhashedArgv on
//   BRISKO_PROBE_WAIT=1           waits for the delivery task to finish
//                                 before returning from main, so that a
//                                 test sees the whole effect of the run
//
// It declares no flags; its arguments are positional. It prints nothing and
// returns 0.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/startup/startup.h"
#include "base/toollog/internal.h"
#include "base/toollog/toollog.h"

namespace {

const char* Env(const char* name) { return std::getenv(name); }

// Split(text) is `text` cut at every ",", into views of the (never freed)
// environment text.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  for (;;) {
    size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

int main() {
  namespace toollog = brisko::toollog;
  if (const char* address = Env("BRISKO_PROBE_TIVVY_ADDRESS")) {
    toollog::tivvyAddress = address;
  }
  if (const char* suffixes = Env("BRISKO_PROBE_HOST_SUFFIXES")) {
    std::vector<std::string_view> parts = Split(suffixes);
    parts.resize(2);
    toollog::tivvyHostSuffixes = {parts[0], parts[1]};
  }
  if (const char* endpoints = Env("BRISKO_PROBE_SYSLOG_ENDPOINTS")) {
    // Never freed: the delivery task reads it until the process ends.
    static auto* const list = new std::vector<std::string_view>(Split(endpoints));
    toollog::syslogEndpoints = *list;
  }
  if (const char* root = Env("BRISKO_PROBE_MARKER_ROOT")) {
    toollog::internal::SetMarkerRootForTest(root);
  }
  if (const char* on = Env("BRISKO_PROBE_LOG_UNHASHED_ARGV")) {
    toollog::LogUnhashedArgv = std::string_view(on) == "1";
  }
  brisko::Init();
  if (const char* wait = Env("BRISKO_PROBE_WAIT");
      wait != nullptr && std::string_view(wait) == "1") {
    toollog::internal::WaitForDeliveryForTest();
  }
  return 0;
}
