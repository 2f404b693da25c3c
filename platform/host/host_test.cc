/*
 * Tests internal::HostNameFrom with a chosen node name and a temporary fallback file, and tests
 * HostName against the kernel's own file. A process-wide recording hook logs each open that the
 * file layer checks, and it refuses the open when Refusal() holds text. The fixture installs that
 * hook once, then clears the log and the refusal before each test. Tests read Opens() to see
 * whether, and how, the fallback file was opened.
 */
#include "platform/host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file/file.h"

namespace brisko::platform {
namespace {

// One call to the hook, with perm, path and op exactly as the hook received them.
struct Open {
  int perm;
  std::string path;
  int64_t op;
};

// The platform's file-check slot is filled once in this process, with this
// recording hook; `Refusal()` steers it.
std::vector<Open>& Opens() {
  // The vector is allocated once and never destroyed, so the reference stays valid until the
  // process ends.
  static auto& opens = *new std::vector<Open>();
  return opens;
}
std::string& Refusal() {
  static auto& refusal = *new std::string();
  return refusal;
}
// Each call is recorded first. The open then goes ahead while Refusal() is empty; otherwise it
// fails with that text. The last parameter is ignored.
Error RecordingHook(int perm, std::string_view path, int64_t op,
                    std::span<const std::string>) {
  Opens().push_back({perm, std::string(path), op});
  return Refusal().empty() ? Error() : Error::New(Refusal());
}

class HostNameTest : public ::testing::Test {
 protected:
  // The slot takes one hook per process, so the hook is installed only while the slot is empty.
  // The ASSERT fails the test if some other hook holds the slot, because then nothing would be
  // recorded. mkdtemp replaces the XXXXXX inside dir_'s own buffer.
  void SetUp() override {
    if (file::InstalledFileHook() == nullptr) {
      file::SetFileHook(&RecordingHook);
    }
    ASSERT_EQ(file::InstalledFileHook(), &RecordingHook);
    Opens().clear();
    Refusal().clear();
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/') base.push_back('/');
    dir_ = base + "host_test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
  }

  // WriteFallback(text): a fallback file holding `text`; returns its path.
  std::string WriteFallback(const std::string& text) {
    // ++files_ gives every call a fresh file name (hostname1, hostname2, ...), so no case reads
    // another case's file.
    std::string path = dir_ + "/hostname" + std::to_string(++files_);
    auto [file, err] = file::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(::write(file.fd(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    // The open for writing above may itself be recorded. Clearing the log leaves only the opens
    // made by the code under test.
    Opens().clear();
    return path;
  }

  std::string dir_;
  int files_ = 0;
};

// "x" is the shortest name taken and 63 bytes the longest. The fallback path does not exist, so
// any open would fail, and the empty log confirms that nothing was opened.
TEST_F(HostNameTest, UsableNodeNameIsTakenAsItIs) {
  const std::string longest(63, 'n');
  for (const std::string& node : {std::string("build-7.example.com"), longest,
                                  std::string("x")}) {
    // The fallback is not even opened: it does not exist.
    auto [name, err] = internal::HostNameFrom(node, dir_ + "/none");
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(name, node);
  }
  EXPECT_TRUE(Opens().empty());
}

// An empty name (uname failed) or a name of 64 or 65 bytes sends HostNameFrom to the file. Only
// one final line feed is removed. An empty file and a lone "\n" both give "" with no error.
TEST_F(HostNameTest, UnusableNodeNameFallsBackToTheFile) {
  const struct {
    std::string node;
    std::string contents;
    std::string name;
  } cases[] = {
      {"", "box.example.com\n", "box.example.com"},
      {std::string(64, 'n'), "box\n", "box"},
      {std::string(65, 'n'), "box", "box"},
      {"", "box\n\n", "box\n"},  // only one line feed goes
      {"", "\n", ""},
      {"", "", ""},
      {"", std::string(100, 'h') + "\n", std::string(100, 'h')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    const std::string path = WriteFallback(c.contents);
    auto [name, err] = internal::HostNameFrom(c.node, path);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(name, c.name);
    // Read through the file layer: the check saw a read-only open.
    ASSERT_EQ(Opens().size(), 1u);
    EXPECT_EQ(Opens()[0].perm, 1);
    EXPECT_EQ(Opens()[0].path, path);
    EXPECT_EQ(Opens()[0].op, 2);
  }
}

// There are three failures, each giving an empty name. A missing file gives the open error with
// the system text. A refusing hook gives the open error with the refusal text. A directory can be
// opened, but reading it fails with "read ...: Is a directory".
TEST_F(HostNameTest, FallbackFailuresGiveNoName) {
  const std::string missing = dir_ + "/none";
  auto [name, err] = internal::HostNameFrom("", missing);
  EXPECT_EQ(name, "");
  EXPECT_EQ(err.message(), "open " + missing + ": No such file or directory");

  const std::string path = WriteFallback("box\n");
  Refusal() = "refused";
  auto [refused_name, refused_err] = internal::HostNameFrom("", path);
  EXPECT_EQ(refused_name, "");
  EXPECT_EQ(refused_err.message(), "open " + path + ": refused");

  Refusal().clear();
  auto [dir_name, dir_err] = internal::HostNameFrom("", dir_);
  EXPECT_EQ(dir_name, "");
  EXPECT_EQ(dir_err.message(), "read " + dir_ + ": Is a directory");
}

// /dev/zero never ends, so the loop stops at the 4096-byte cap. No line feed is removed, because
// every byte is zero.
TEST_F(HostNameTest, FallbackReadIsBounded) {
  auto [name, err] = internal::HostNameFrom("", "/dev/zero");
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(name.size(), 4096u);
}

// The real host name agrees with the kernel's own file for this host.
TEST_F(HostNameTest, MatchesTheKernelsHostName) {
  // This uses the real uname. The empty node name in the second call forces a read of the kernel's
  // file for comparison.
  auto [name, err] = HostName();
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(name.empty());
  auto [from_file, file_err] =
      internal::HostNameFrom("", internal::kHostNameFile);
  ASSERT_FALSE(file_err) << file_err.message();
  EXPECT_EQ(name, from_file);
}

TEST(RealUserId, IsGetuid) { EXPECT_EQ(RealUserId(), ::getuid()); }

}  // namespace
}  // namespace brisko::platform
