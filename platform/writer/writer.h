// Output writers.
//
// Flag sets print their messages and listings to a Writer. The two process
// writers go straight to file descriptors 1 and 2 with write(2): no buffer
// to flush, nothing constructed at start-up, so they work in any initialiser
// and right before an immediate exit.
//
//   brisko::platform::Stderr().Write("flag: help requested\n");
//
// Failures to write are ignored: a listing carries on with its next line.
#ifndef BRISKO_PLATFORM_WRITER_WRITER_H_
#define BRISKO_PLATFORM_WRITER_WRITER_H_

#include <string>
#include <string_view>

namespace brisko::platform {

class Writer {
 public:
  virtual void Write(std::string_view text) = 0;

 protected:
  ~Writer() = default;
};

// Stdout() and Stderr() write to file descriptors 1 and 2. They are never
// destroyed and may be used from any thread.
Writer& Stdout();
Writer& Stderr();

// StringWriter collects what is written, for tests and for callers that
// want a listing as a text.
class StringWriter final : public Writer {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// DiscardWriter drops everything, for measuring the cost of a listing alone.
class DiscardWriter final : public Writer {
 public:
  void Write(std::string_view) override {}
};

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_WRITER_WRITER_H_
