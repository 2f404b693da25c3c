#include "platform/writer/writer.h"

#include <cerrno>
#include <unistd.h>

namespace brisko::platform {
namespace {

class FdWriter final : public Writer {
 public:
  explicit constexpr FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // Failures to write are ignored.
      text.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
};

// Constant-initialised and trivially destructible: usable before main and
// after it, from any thread.
constinit FdWriter stdout_writer(1);
constinit FdWriter stderr_writer(2);

}  // namespace

Writer& Stdout() { return stdout_writer; }
Writer& Stderr() { return stderr_writer; }

}  // namespace brisko::platform
