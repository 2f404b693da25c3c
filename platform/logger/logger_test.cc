/*
 * Checks DatedLine under fixed time zones, and checks that LogLine writes the same line to
 * descriptor 2. ScopedTimeZone sets TZ and calls tzset, so localtime_r sees the new zone, and it
 * restores the old setting afterwards. The LogLine test points descriptor 2 at a temporary file,
 * restores it after the call, and reads the file back.
 */
#include "platform/logger/logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brisko::platform {
namespace {

// Sets the process's time zone for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  // The test records whether TZ was set at all, since an unset TZ and an empty one differ. The
  // value is copied because setenv may overwrite the text that getenv returned.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_old_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset runs again so that the restored setting takes effect.
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

struct DatedLineCase {
  const char* zone;
  time_t now;
  std::string_view message;
  std::string_view line;
};

// 1700000000 + 7205 moves 22:13:20 two hours and five seconds on, to 00:13:25 the next day; that
// row's empty message still gets a newline. "XYZ-2" is two hours east, so 22:13 becomes 00:13 on
// the 15th. "XYZ+11" is eleven hours west, so 22:13 becomes 11:13.
TEST(DatedLineTest, Table) {
  // 1700000000 is 2023-11-14 22:13:20 UTC.
  const DatedLineCase cases[] = {
      {"UTC", 0, "epoch", "1970/01/01 00:00:00 epoch\n"},
      {"UTC", 1700000000, "brisko.Init/InitArchive: called multiple times",
       "2023/11/14 22:13:20 brisko.Init/InitArchive: called multiple times\n"},
      {"UTC", 1700000000 + 3600 * 2 + 5, "", "2023/11/15 00:13:25 \n"},
      {"UTC", 1700000000, "ends with newline\n",
       "2023/11/14 22:13:20 ends with newline\n"},
      {"UTC", 1700000000, "two\nlines", "2023/11/14 22:13:20 two\nlines\n"},
      {"UTC", 946684799, "end of 1999", "1999/12/31 23:59:59 end of 1999\n"},
      // Local time: POSIX zone strings count the offset west of UTC.
      {"XYZ-2", 1700000000, "east", "2023/11/15 00:13:20 east\n"},
      {"XYZ+11", 1700000000, "west", "2023/11/14 11:13:20 west\n"},
  };
  for (const DatedLineCase& c : cases) {
    // The zone is set inside the loop, so its destructor restores TZ before the next row.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(DatedLine(c.message, c.now), c.line) << c.zone << " " << c.now;
  }
}

TEST(LogLineTest, WritesOneDatedLineToStandardError) {
  ScopedTimeZone zone("UTC");
  char path[] = "/tmp/logger_test_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Standard error is saved first so it can be put back. After dup2, descriptor 2 writes into the
  // temporary file.
  const int saved_stderr = dup(2);
  ASSERT_GE(saved_stderr, 0);
  ASSERT_EQ(dup2(file, 2), 2);
  const time_t before = time(nullptr);
  LogLine("hello from the logger");
  const time_t after = time(nullptr);
  dup2(saved_stderr, 2);
  close(saved_stderr);

  // 256 bytes is more than the 42-byte line: a 20-byte stamp, the 21-byte message and a newline.
  std::string written(256, '\0');
  // pread reads from offset 0. The write through descriptor 2 shares this file's offset, which is
  // now past the line.
  const ssize_t n = pread(file, written.data(), written.size(), 0);
  close(file);
  unlink(path);
  ASSERT_GT(n, 0);
  written.resize(static_cast<size_t>(n));
  // The clock may tick during the call: accept either second.
  EXPECT_TRUE(written == DatedLine("hello from the logger", before) ||
              written == DatedLine("hello from the logger", after))
      << written;
}

}  // namespace
}  // namespace brisko::platform
