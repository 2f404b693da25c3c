/*
 * Checks that flags declared from namespace-scope initialisers in two translation units all reach
 * the process-wide set with their defaults and usage. It also checks that a later Parse writes
 * through the very pointers those initialisers kept.
 */
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/stdflag/stdflag.h"

namespace brisko::stdflag {

// Declared in stdflag_init_test_other.cc.
extern int64_t* const init_retries;
extern std::chrono::nanoseconds* const init_wait;

namespace {

// These run before main, in an order relative to the other unit's initialisers that the language
// leaves unspecified.
bool* const init_verbose = Bool("init_verbose", true, "say more");
std::string* const init_name = String("init_name", "anon", "who");

TEST(StdflagInit, DeclarationsFromInitialisersOfTwoUnits) {
  std::vector<std::string> seen;
  VisitAll([&](const Flag& flag) {
    seen.push_back(flag.name + "=" + flag.default_value + " (" + flag.usage +
                   ")");
  });
  // The list is in byte-wise name order, so the two units' flags interleave whichever unit
  // initialised first; 250ms shows in Duration's String form.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "init_name=anon (who)",
                      "init_retries=3 (attempts)",
                      "init_verbose=true (say more)",
                      "init_wait=250ms (pause)",
                  }));
  EXPECT_FALSE(Parsed());

  // The variables the initialisers keep are the ones a parse sets.
  ASSERT_FALSE(Parse({"-init_verbose=false", "-init_retries", "9",
                      "--init_wait=1m", "-init_name", "zoe"}));
  // Parse yields an Error that tests false on success, so the ASSERT_FALSE above requires every
  // argument to be accepted.
  EXPECT_TRUE(Parsed());
  EXPECT_FALSE(*init_verbose);
  EXPECT_EQ(*init_retries, 9);
  EXPECT_EQ(*init_wait, std::chrono::minutes(1));
  EXPECT_EQ(*init_name, "zoe");
}

}  // namespace
}  // namespace brisko::stdflag
