// Linked with a stamp object (brisko_stamp_target in CMakeLists.txt): the
// variables hold the stamped texts, and only the unstamped ones are defaults.
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/build/build.h"

namespace brisko::build {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

TEST(StampedBuild, LabelNamesPackageAndTarget) {
  EXPECT_EQ(_BUILD_TARGET, "//base/build:build_stamped_test");
}

TEST(StampedBuild, EnvironmentStamps) {
  EXPECT_EQ(_BUILD_DIRECTORY, BRISKO_TEST_SOURCE_ROOT);
  EXPECT_EQ(_BUILD_COMPILER, BRISKO_TEST_COMPILER);
  EXPECT_EQ(_BUILD_TOOL, BRISKO_TEST_BUILD_TOOL);

  // user@host:<source root>, host being this machine's node name.
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  std::string tail = std::string("@") + names.nodename + ":" + BRISKO_TEST_SOURCE_ROOT;
  std::string_view info = _BUILD_INFO;
  ASSERT_GT(info.size(), tail.size());
  EXPECT_EQ(info.substr(info.size() - tail.size()), tail);
  EXPECT_EQ(info.find('@'), info.size() - tail.size()) << "user name missing";

  EXPECT_FALSE(_BUILD_HOSTNAME.empty());
  EXPECT_NE(_BUILD_HOSTNAME, "redacted");
}

TEST(StampedBuild, TimestampIsTheLinkTime) {
  ASSERT_TRUE(AllDigits(_BUILD_TIMESTAMP)) << _BUILD_TIMESTAMP;
  int64_t stamped = std::stoll(std::string(_BUILD_TIMESTAMP));
  EXPECT_EQ(Time().time_since_epoch().count(), stamped);
  EXPECT_GT(stamped, 0);
  EXPECT_LE(stamped, static_cast<int64_t>(std::time(nullptr)));
}

TEST(StampedBuild, ChangelistFromVersionControl) {
  std::string git = std::string(BRISKO_TEST_SOURCE_ROOT) + "/.git";
  if (access(git.c_str(), F_OK) == 0) {
    ASSERT_TRUE(AllDigits(_BUILD_CHANGELIST)) << _BUILD_CHANGELIST;
    EXPECT_EQ(CL(), std::stoll(std::string(_BUILD_CHANGELIST)));
    EXPECT_GT(CL(), 0);
  } else {
    EXPECT_EQ(_BUILD_CHANGELIST, "");
    EXPECT_EQ(CL(), 0);
  }
}

TEST(StampedBuild, FixedValues) {
  EXPECT_EQ(_BUILD_CLIENT, " ");   // a lone blank is stamped text: kept
  EXPECT_EQ(_MORV_USER, "unknown");  // stamped empty: defaulted
  EXPECT_EQ(_BUILD_DEPOT_PATH, "//depot/a\"b\\c\td");
  EXPECT_EQ(_VERIFIABLE, "1");
  // Not stamped at all: defaults.
  EXPECT_EQ(_BUILD_CLIENT_MINT_STATUS, "unknown");
  EXPECT_EQ(_MORV_SNAPSHOT, "unknown");
  EXPECT_EQ(_MORV_WORKSPACE_ID, "unknown");
  EXPECT_EQ(_MORV_WORKSPACE_NAME, "unknown");
}

}  // namespace
}  // namespace brisko::build
