/*
 * Checks the build-stamp module in an executable linked without a stamp object, so every variable
 * holds its default and the change number stays empty. A table drives parseDecimal through sign,
 * junk, leading-zero and overflow cases. The variable tables are checked to hold one entry per
 * variable. Time() and CL() are run against texts that ScopedText writes into one variable at a
 * time; it puts the old text back when each case ends, so later tests still see the defaults.
 */
#include "base/build/build.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace brisko::build {
namespace {

// The saturation results that parseDecimal returns for digit strings past either end of the
// int64_t range.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct DecimalCase {
  std::string_view text;
  int64_t want;
};

// Each text must give exactly `want`. Anything but one optional sign followed by ASCII digits
// gives 0, so " 60", "6_0" and "+-60" all fail. "9223372036854775808" is one above INT64_MAX and
// clamps to kMax, while "-9223372036854775808" lands exactly on kMin because the parser
// accumulates towards the sign.
const DecimalCase kDecimalCases[] = {
    {"86400", 86400},
    {"-60", -60},
    {"+60", 60},
    {"0", 0},
    {"-0", 0},
    {"007", 7},
    {" 60", 0},
    {"60 ", 0},
    {"6 0", 0},
    {"\t60", 0},
    {"6_0", 0},
    {"0x3c", 0},
    {"60s", 0},
    {"1e3", 0},
    {"6.0", 0},
    {"", 0},
    {"+", 0},
    {"-", 0},
    {"+-60", 0},
    {"--60", 0},
    {"\xd9\xa6\xd9\xa0", 0},  // Arabic-Indic digits are not decimal digits here
    {"9223372036854775807", kMax},
    {"9223372036854775808", kMax},
    {"-9223372036854775808", kMin},
    {"-9223372036854775809", kMin},
    {"12345678901234567890", kMax},
    {"-12345678901234567890", kMin},
    {"+12345678901234567890", kMax},
    {"00000000000000000000000000042", 42},
    {"99999999999999999999999999999999999999", kMax},
};

TEST(ParseDecimal, Table) {
  for (const DecimalCase& c : kDecimalCases) {
    EXPECT_EQ(internal::parseDecimal(c.text), c.want) << "text \"" << c.text << "\"";
  }
}

// This test executable has no stamp object: everything is at its default.
TEST(Build, UnstampedExecutableHoldsDefaults) {
  EXPECT_EQ(_BUILD_INFO, "redacted@redacted:.");
  EXPECT_EQ(_BUILD_TOOL, "unknown");
  EXPECT_EQ(_BUILD_DIRECTORY, ".");
  EXPECT_EQ(_BUILD_HOSTNAME, "redacted");
  EXPECT_EQ(_BUILD_CLIENT, "redacted");
  EXPECT_EQ(_BUILD_TIMESTAMP, "0");
  EXPECT_EQ(_BUILD_CLIENT_MINT_STATUS, "unknown");
  EXPECT_EQ(_BUILD_DEPOT_PATH, "redacted");
  EXPECT_EQ(_BUILD_TARGET, "unknown");
  EXPECT_EQ(_BUILD_COMPILER, "unknown");
  EXPECT_EQ(_MORV_SNAPSHOT, "unknown");
  EXPECT_EQ(_MORV_USER, "unknown");
  EXPECT_EQ(_MORV_WORKSPACE_ID, "unknown");
  EXPECT_EQ(_MORV_WORKSPACE_NAME, "unknown");
  EXPECT_EQ(_VERIFIABLE, "0");
  EXPECT_EQ(_BUILD_CHANGELIST, "");
  // With _BUILD_TIMESTAMP at its default "0", Time() is the epoch, checked both as a raw count and
  // against a default-constructed sys_seconds.
  EXPECT_EQ(Time().time_since_epoch().count(), 0);
  EXPECT_EQ(Time(), std::chrono::sys_seconds{});
  EXPECT_EQ(CL(), 0);
}

// The module constructor has already run, so these calls go through call_once without re-reading
// any stamp or reapplying defaults; the values must be unchanged.
TEST(Build, InitModuleIsIdempotent) {
  internal::InitModule();
  internal::InitModule();
  EXPECT_EQ(_BUILD_TARGET, "unknown");
  EXPECT_EQ(_BUILD_CHANGELIST, "");
}

// Both the 16 names and the 16 addresses must be distinct. The 15 defaults must each point at a
// known variable with non-empty text, and all 15 targets must be distinct and exclude
// _BUILD_CHANGELIST. Together these leave exactly that one variable without a default.
TEST(Build, TablesNameEveryVariableOnce) {
  std::set<std::string_view> names;
  std::set<const std::string_view*> texts;
  for (const internal::Variable& v : internal::variables) {
    names.insert(v.name);
    texts.insert(v.text);
  }
  EXPECT_EQ(names.size(), 16u);
  EXPECT_EQ(texts.size(), 16u);
  EXPECT_EQ(internal::variables[8].name, "_BUILD_TARGET");
  EXPECT_EQ(internal::variables[8].text, &_BUILD_TARGET);

  std::set<const std::string_view*> defaulted;
  for (const internal::DefaultValue& d : internal::defaultValues) {
    EXPECT_TRUE(texts.count(d.variable)) << d.text;
    EXPECT_FALSE(d.text.empty());
    defaulted.insert(d.variable);
  }
  EXPECT_EQ(defaulted.size(), 15u);
  EXPECT_EQ(defaulted.count(&_BUILD_CHANGELIST), 0u);
}

// Sets a build variable for one test case and puts the old text back.
class ScopedText {
 public:
  // Keeps a reference, so the variable must outlive this object. The old view is saved before it
  // is overwritten. The texts given here are string literals, which keeps the views valid.
  ScopedText(std::string_view& variable, std::string_view text)
      : variable_(variable), saved_(variable) {
    variable_ = text;
  }
  ~ScopedText() { variable_ = saved_; }

 private:
  std::string_view& variable_;
  std::string_view saved_;
};

struct StampCase {
  std::string_view text;
  int64_t want;
};

const StampCase kStampCases[] = {
    {"86400", 86400},   // one day after the epoch
    {"-60", -60},       // one minute before it
    {"+60", 60},        // one minute after it
    {"1700000000", 1700000000},
    {" 60", 0},
    {"60 ", 0},
    {"6_0", 0},
    {"0x3c", 0},
    {"60s", 0},
    {"", 0},
    {"12345678901234567890", kMax},
    {"-12345678901234567890", kMin},
};

// Each case changes only _BUILD_TIMESTAMP, so CL() must stay 0; this shows that the two readers
// use separate variables.
TEST(Build, TimeReadsTimestamp) {
  for (const StampCase& c : kStampCases) {
    ScopedText stamp(_BUILD_TIMESTAMP, c.text);
    std::chrono::sys_seconds t = Time();
    EXPECT_EQ(t.time_since_epoch().count(), c.want) << "text \"" << c.text << "\"";
    EXPECT_EQ(CL(), 0) << "change number must not follow the timestamp";
  }
  // 86400 seconds is 24 × 3600, one whole day, so the instant is midnight UTC on 1970-01-02.
  ScopedText day(_BUILD_TIMESTAMP, "86400");
  EXPECT_EQ(Time(), std::chrono::sys_days(std::chrono::year{1970} /
                                          std::chrono::January / 2));
}

// The mirror of the timestamp cases: only _BUILD_CHANGELIST changes, and Time() stays at the epoch
// because the timestamp keeps its default "0".
TEST(Build, CLReadsChangelist) {
  for (const StampCase& c : kStampCases) {
    ScopedText stamp(_BUILD_CHANGELIST, c.text);
    EXPECT_EQ(CL(), c.want) << "text \"" << c.text << "\"";
    EXPECT_EQ(Time().time_since_epoch().count(), 0);
  }
}

}  // namespace
}  // namespace brisko::build
