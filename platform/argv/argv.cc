#include "platform/argv/argv.h"

namespace brisko::platform {
namespace {

// Set by CaptureArgs before any other initialiser of this system runs.
// Plain data, constant-initialised: nothing here depends on the order in
// which translation units initialise.
int captured_argc = 0;
char** captured_argv = nullptr;

// glibc passes argc, argv and envp to every ELF initialiser, in the
// executable and in shared objects alike. Priority 101 runs this before
// every other prioritised or default-priority initialiser of the same
// object; in a shared link this object is initialised before the modules
// that depend on it.
__attribute__((constructor(101))) void CaptureArgs(int argc, char** argv,
                                                   char**) {
  captured_argc = argc;
  captured_argv = argv;
}

}  // namespace

const std::vector<std::string>& Args() {
  // Never destroyed: background tasks may read it while the process exits.
  static const std::vector<std::string>* const args = [] {
    auto* v = new std::vector<std::string>();
    if (captured_argv != nullptr) {
      for (int i = 0; i < captured_argc && captured_argv[i] != nullptr; ++i) {
        v->emplace_back(captured_argv[i]);
      }
    }
    return v;
  }();
  return *args;
}

const std::string& ProgramName() {
  static const std::string* const name =
      new std::string(Args().empty() ? std::string() : Args()[0]);
  return *name;
}

}  // namespace brisko::platform
