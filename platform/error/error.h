// Error results.
//
// An operation that can fail returns an Error beside its other results. An
// Error is empty on success and otherwise carries a message text, lower case
// and without a closing period by convention:
//
//   brisko::Error err = set.Parse(args);
//   if (err) std::fprintf(stderr, "%s\n", err.message().c_str());
#ifndef BRISKO_PLATFORM_ERROR_ERROR_H_
#define BRISKO_PLATFORM_ERROR_ERROR_H_

#include <string.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brisko {

class Error {
 public:
  // Error() is the empty result: no failure.
  Error() = default;

  // Error::New(text) is a failure whose message is `text`.
  static Error New(std::string text) { return Error(std::move(text)); }

  // True when this result carries a failure.
  explicit operator bool() const { return message_.has_value(); }
  bool ok() const { return !message_.has_value(); }

  // The failure's message; the empty text for an empty result.
  const std::string& message() const {
    static const std::string* const kEmpty = new std::string();
    return message_ ? *message_ : *kEmpty;
  }

  friend bool operator==(const Error& x, const Error& y) {
    return x.message_ == y.message_;
  }

 private:
  explicit Error(std::string text) : message_(std::move(text)) {}
  std::optional<std::string> message_;
};

// SystemErrorText(errnum) is the C library's text for an errno value
// ("No such file or directory"), made without the shared buffer of strerror
// so any thread may call it.
inline std::string SystemErrorText(int errnum) {
  char buffer[128];
  return std::string(::strerror_r(errnum, buffer, sizeof buffer));
}

}  // namespace brisko

#endif  // BRISKO_PLATFORM_ERROR_ERROR_H_
