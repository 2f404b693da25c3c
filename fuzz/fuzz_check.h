// Checks for the fuzz targets in this folder.
//
// A fuzz target states properties of the code under test and checks them
// with FUZZ_CHECK. A failed check prints what failed, with the input that
// made it fail, and aborts: libFuzzer then saves the input as a crash file,
// and the replay test of the normal suite (tests/hardening) fails.
//
//   FUZZ_CHECK(out.front() == '"', input);
//   FUZZ_CHECK_MSG(got == want, input, "got " + got + ", want " + want);
//
// Every fuzz target defines LLVMFuzzerTestOneInput and nothing else, so the
// same source links either with libFuzzer (fuzz/CMakeLists.txt) or with
// fuzz/replay_main.cc, which runs it over saved inputs.
#ifndef BRISKO_FUZZ_FUZZ_CHECK_H_
#define BRISKO_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brisko::fuzz {

// Printable(text) shows `text` with every byte outside printable ASCII as
// \xHH, for failure messages.
inline std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Fail(...) reports a failed property and aborts.
[[noreturn]] inline void Fail(const char* file, int line, const char* what,
                              std::string_view input,
                              std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n  input: \"%s\"\n", file,
               line, what, Printable(input).c_str());
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail: %s\n", std::string(detail).c_str());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace brisko::fuzz

// FUZZ_CHECK(condition, input): aborts with a report when `condition` is
// false. `input` is the fuzz input (anything a std::string_view is made
// from).
#define FUZZ_CHECK(condition, input) \
  FUZZ_CHECK_MSG(condition, input, std::string())

// FUZZ_CHECK_MSG(condition, input, detail): the same, with `detail`, a text
// that explains the failure; it is only evaluated when the check fails.
#define FUZZ_CHECK_MSG(condition, input, detail)                          \
  do {                                                                    \
    if (!(condition)) {                                                   \
      ::brisko::fuzz::Fail(__FILE__, __LINE__, #condition, (input),       \
                           (detail));                                     \
    }                                                                     \
  } while (false)

#endif  // BRISKO_FUZZ_FUZZ_CHECK_H_
