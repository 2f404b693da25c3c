/*
 * Death tests for Fatal's exact output and status 2, and for Exit flushing buffered output.
 */
#include "platform/fatal/fatal.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace brisko::platform {
namespace {

TEST(FatalDeathTest, WritesMessageAndEndsWithStatusTwo) {
  EXPECT_EXIT(Fatal("errorHandling out of range"), testing::ExitedWithCode(2),
              "^errorHandling out of range\n$");
}

TEST(FatalDeathTest, ExitFlushesBufferedOutput) {
  // Fully buffered stderr holds the text until Exit flushes it; without that flush _exit would
  // drop it.
  EXPECT_EXIT(
      {
        static char buffer[64];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        std::fputs("buffered", stderr);
        Exit(7);
      },
      testing::ExitedWithCode(7), "^buffered$");
}

}  // namespace
}  // namespace brisko::platform
