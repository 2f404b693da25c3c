/*
 * Ends the process through _exit, with a given status or after a fatal message.
 */
#include "platform/fatal/fatal.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/writer/writer.h"

namespace brisko::platform {

void Exit(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

void Fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  // Flushed first, so buffered C output precedes the message.
  std::fflush(nullptr);
  Stderr().Write(line);
  ::_exit(kFatalStatus);
}

}  // namespace brisko::platform
