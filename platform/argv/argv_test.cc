#include "platform/argv/argv.h"

#include <gtest/gtest.h>
#include <string>

namespace brisko::platform {
namespace {

// A namespace-scope initialiser of this test already sees the vector: the
// capture runs before default-priority initialisers.
const std::string program_seen_at_init = ProgramName();

TEST(Argv, ProgramNameIsFirstArgument) {
  ASSERT_FALSE(Args().empty());
  EXPECT_EQ(ProgramName(), Args()[0]);
  EXPECT_NE(ProgramName().find("argv_test"), std::string::npos);
}

TEST(Argv, AvailableToInitialisers) {
  EXPECT_EQ(program_seen_at_init, ProgramName());
}

}  // namespace
}  // namespace brisko::platform
