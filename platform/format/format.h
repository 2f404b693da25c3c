// Formatted text with printf-style templates.
//
// The verbs are those of the system's message templates:
//   %s, %v  a text, or an Error's message, unchanged
//   %d      a decimal integer
//   %q      a text in double quotes with backslash escapes (Quote below)
//   %%      a percent sign
//
//   std::string m = brisko::platform::Format(
//       "invalid value %q for flag -%s: %v", {value, name, err});
//
// The templates are fixed texts of this system, never outside input, so a
// mistake in one is marked in the output rather than reported: a verb without
// an argument prints "%!" and the verb letter then "(MISSING)" ("%!d(MISSING)");
// a verb that cannot print its argument (%d of a text, %s or %q of a number,
// an unknown verb) prints "%!d(string=abc)" or "%!s(int=5)"; a lone "%" at
// the end prints "%!(NOVERB)". %v prints a number in decimal. Extra arguments
// are ignored.
//
// Cost: linear in the length of the template and the arguments.
#ifndef BRISKO_PLATFORM_FORMAT_FORMAT_H_
#define BRISKO_PLATFORM_FORMAT_FORMAT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/error/error.h"

namespace brisko::platform {

// One argument of Format: a text or a signed 64-bit integer.
class FormatArg {
 public:
  FormatArg(std::string_view text) : text_(text), is_int_(false) {}
  FormatArg(const std::string& text) : text_(text), is_int_(false) {}
  FormatArg(const char* text) : text_(text), is_int_(false) {}
  FormatArg(const Error& err) : text_(err.message()), is_int_(false) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  FormatArg(T number) : number_(static_cast<int64_t>(number)), is_int_(true) {}

  bool is_int() const { return is_int_; }
  std::string_view text() const { return text_; }
  int64_t number() const { return number_; }

 private:
  std::string_view text_;
  int64_t number_ = 0;
  bool is_int_;
};

// Format(format, args) fills the verbs of `format` with `args` in order.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Quote(text) is `text` in double quotes with backslash escapes: \" and \\;
// \a \b \f \n \r \t \v; other bytes below space and DEL as \x and two
// lowercase hex digits; other non-printable characters as \u and four or \U
// and eight lowercase hex digits; each byte that is not valid UTF-8 as \x
// and two hex digits. Printable characters (the ASCII space and the Unicode
// categories L, M, N, P and S) stay as they are, non-ASCII ones included.
// One pass over `text`, linear in its length; runs of printable ASCII are
// copied in bulk.
//
//   Quote("x\ty\xff")  // the text "x\ty\xff", quotes and backslashes included
std::string Quote(std::string_view text);

// AppendQuoted(out, text) appends Quote(text) to `out`.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace brisko::platform

#endif  // BRISKO_PLATFORM_FORMAT_FORMAT_H_
