// forwarding_tool: a tool for the syslog forwarding test. Its usage record
// goes where every tool's goes; the test points it at its own syslog socket
// before the start-up sequence runs (test-only: the library itself reads
// no environment):
//
//   BRISKO_TEST_SYSLOG_SOCKET=<path>  syslogEndpoints: that path alone
//   BRISKO_TEST_LOG_UNHASHED_ARGV=1   turns LogUnhashedArgv on, so that the
//                                     syslog line carries the command line
//
// It declares the flag -a, prints "GOT value for -a <value>", and waits for
// the delivery task before it returns, so that the line has been sent once
// the tool has ended.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/flag/flag.h"
#include "base/startup/startup.h"
#include "base/toollog/internal.h"
#include "base/toollog/toollog.h"
#include "platform/writer/writer.h"

namespace {

std::string* const a = brisko::flag::String("a", "", "name flag");

}  // namespace

int main() {
  namespace toollog = brisko::toollog;
  if (const char* socket = std::getenv("BRISKO_TEST_SYSLOG_SOCKET")) {
    // Never freed: the delivery task reads it until the process ends.
    static const std::string_view* const endpoint =
        new std::string_view(socket);
    toollog::syslogEndpoints = {endpoint, 1};
  }
  if (const char* on = std::getenv("BRISKO_TEST_LOG_UNHASHED_ARGV")) {
    toollog::LogUnhashedArgv = std::string_view(on) == "1";
  }
  brisko::Init();
  brisko::platform::Stdout().Write("GOT value for -a " + *a + "\n");
  toollog::internal::WaitForDeliveryForTest();
  return 0;
}
