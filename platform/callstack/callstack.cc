#include "platform/callstack/callstack.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brisko::platform {
namespace {

// The per-thread record of frames. Both variables are constant-initialised
// and trivially destructible, so they are usable from module initialisers
// and from threads that outlive main without any construction or
// destruction order to worry about.
constexpr int kMaxRecordedFrames = 64;

// frames[i] is the name of the i-th live ScopedFrame of this thread,
// outermost first: a view of the frame's own copy or of its fixed text. Only
// the first kMaxRecordedFrames are kept.
thread_local std::string_view frames[kMaxRecordedFrames];

// The number of live ScopedFrames on this thread. It may exceed
// kMaxRecordedFrames: deeper frames are counted but not recorded, so pushes
// and pops stay balanced and the depths of the recorded frames stay right.
thread_local int frame_count = 0;

// The calling thread's frames, read through the Stack interface.
class ThreadStack final : public Stack {
 public:
  constexpr ThreadStack() = default;

  std::optional<std::string> FunctionAt(int depth) const override {
    if (depth < 0 || depth >= frame_count) return std::nullopt;
    const int index = frame_count - 1 - depth;
    // A frame deeper than the recording capacity exists but has no name.
    if (index >= kMaxRecordedFrames) return std::string();
    return std::string(frames[index]);
  }
};

constinit const ThreadStack current_stack;

}  // namespace

std::string CallSite::ModulePath() const {
  const std::string_view path = file == nullptr ? "" : file;
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  return std::string(path.substr(0, slash));
}

std::string CallSite::QualifiedName() const {
  std::string name = ModulePath();
  name += '.';
  if (function == nullptr || *function == '\0') {
    name += "init";
  } else {
    name += function;
  }
  return name;
}

ScopedFrame::ScopedFrame(std::string qualified_name)
    : owned_name_(std::move(qualified_name)) {
  Push(owned_name_);
}

ScopedFrame::ScopedFrame(const char* fixed_name) {
  Push(fixed_name == nullptr ? std::string_view() : fixed_name);
}

void ScopedFrame::Push(std::string_view name) {
  if (frame_count < kMaxRecordedFrames) frames[frame_count] = name;
  ++frame_count;
}

ScopedFrame::~ScopedFrame() {
  --frame_count;
  if (frame_count < kMaxRecordedFrames) frames[frame_count] = {};
}

const Stack& CurrentStack() { return current_stack; }

}  // namespace brisko::platform
