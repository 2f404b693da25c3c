// A tool for the start-up sequence's black-box tests. Its mode comes from
// its first argument, read before brisko::Init parses the command line:
//
//   -mode=plain    Init, then return at once
//   -mode=twice    Init twice
//   -mode=archive  Init with the archive switch on: nothing happens
//   -mode=fatal    the first start-up function raises a fatal error
//   -mode=live     Init, then live four seconds (past the start-up flush)
#include <chrono>
#include <string>
#include <thread>

#include "base/flag/flag.h"
#include "base/startup/internal.h"
#include "base/startup/startup.h"
#include "platform/argv/argv.h"
#include "platform/fatal/fatal.h"
#include "platform/writer/writer.h"

namespace {

std::string* const mode_flag = brisko::flag::String("mode", "plain", "probe mode");

std::string Mode() {
  const auto& args = brisko::platform::Args();
  if (args.size() > 1 && args[1].rfind("-mode=", 0) == 0) return args[1].substr(6);
  return "plain";
}

void Say(const std::string& text) { brisko::platform::Stdout().Write(text + "\n"); }

const bool registered = [] {
  brisko::RegisterInit([] {
    if (Mode() == "fatal") brisko::platform::Fatal("start-up function failed");
    Say("init 1");
  });
  brisko::RegisterInit([] {
    Say("init 2");
    brisko::RegisterInit([] { Say("nested"); });
  });
  brisko::RegisterFlush([] { Say("flushed"); });
  return true;
}();

}  // namespace

int main() {
  const std::string mode = Mode();
  if (mode == "archive") brisko::internal::SetInitializedArchive(1);
  brisko::Init();
  if (mode == "twice") brisko::Init();
  Say("mode flag " + *mode_flag);
  if (mode == "live") std::this_thread::sleep_for(std::chrono::seconds(4));
  return 0;
}
