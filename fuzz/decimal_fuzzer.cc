// Fuzzes the decimal parse of the build stamp (build::internal::parseDecimal)
// with arbitrary bytes, against a reference computed with 128-bit integers.
//
// Properties:
//   1. A text that is an optional "+" or "-" followed by one or more ASCII
//      decimal digits, and nothing else, gives its value, clamped to the
//      int64_t range; any other text gives 0.
//   2. The result does not change when the text is given without the
//      bytes that follow it in memory (the parse reads only its text).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/build/build.h"
#include "fuzz/fuzz_check.h"

namespace {

int64_t Reference(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Past 2^64 the value is clamped anyway; stop growing there so that the
  // 128-bit accumulator never overflows.
  constexpr __int128 kCap = static_cast<__int128>(1) << 64;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value < kCap) value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
  constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
  if (value < kMin) return std::numeric_limits<int64_t>::min();
  if (value > kMax) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const int64_t got = brisko::build::internal::parseDecimal(input);
  const int64_t want = Reference(input);
  FUZZ_CHECK_MSG(got == want, input,
                 "parseDecimal gave " + std::to_string(got) + ", want " +
                     std::to_string(want));
  // The same text in a buffer of its own, followed by digits that are not
  // part of it.
  const std::string copy = std::string(input) + "9";
  FUZZ_CHECK(brisko::build::internal::parseDecimal(
                 std::string_view(copy).substr(0, size)) == got,
             input);
  return 0;
}
