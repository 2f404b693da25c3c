#include "platform/file/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brisko::platform::file {
namespace {

// One check as the hook saw it.
struct Call {
  int perm;
  std::string path;
  int64_t op;
  std::vector<std::string> args;
};

// The test hook. The platform slot can be filled only once per process, so
// the tests install this one hook and steer it through `refusal` and
// `calls`.
std::vector<Call>& Calls() {
  static auto& calls = *new std::vector<Call>();
  return calls;
}
std::string& Refusal() {  // empty: allow
  static auto& refusal = *new std::string();
  return refusal;
}

Error RecordingHook(int perm, std::string_view path, int64_t op,
                    std::span<const std::string> args) {
  Calls().push_back(
      {perm, std::string(path), op, {args.begin(), args.end()}});
  if (Refusal().empty()) return Error();
  return Error::New(Refusal());
}

void InstallRecordingHook() {
  if (InstalledFileHook() == nullptr) SetFileHook(&RecordingHook);
  ASSERT_EQ(InstalledFileHook(), &RecordingHook);
  Calls().clear();
  Refusal().clear();
}

// A fresh directory under the test temp dir, removed by nobody: each test
// gets its own, so stale files of an earlier run cannot interfere.
std::string MakeTempDir() {
  std::string base = ::testing::TempDir();
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::string templ = base + "file_test.XXXXXX";
  char* made = ::mkdtemp(templ.data());
  EXPECT_NE(made, nullptr);
  return templ;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(OpName, NamesEveryCode) {
  const struct {
    int64_t op;
    std::string_view name;
  } cases[] = {
      {kOpForkExec, "fork/exec"}, {kOpOpen, "open"},  {kOpRemove, "remove"},
      {kOpSymlink, "symlink"},    {kOpLink, "link"},  {kOpRename, "rename"},
      {0, ""},                    {3, ""},            {64, ""},
      {-2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OpName(c.op), c.name) << c.op;
}

// With the slot empty, the open check allows and OpenFile opens. Runs in a
// freshly started copy of this test binary, whose slot nobody has filled.
TEST(OpenFileDeathTest, EmptySlotAllowsEveryOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto open_with_empty_slot = [] {
    const std::string path = MakeTempDir() + "/x";
    if (InstalledFileHook() != nullptr) std::_Exit(3);
    if (checkOpenFile(path, O_RDWR | O_CREAT, 0600)) std::_Exit(4);
    auto [file, err] = OpenFile(path, O_WRONLY | O_CREAT, 0600);
    std::_Exit(err || !file.is_open() || !Exists(path) ? 5 : 0);
  };
  EXPECT_EXIT(open_with_empty_slot(), ::testing::ExitedWithCode(0), "");
}

TEST(OpenFileDeathTest, SecondSetFileHookIsFatal) {
  EXPECT_EXIT(
      {
        // The first call may already be the second one in this process.
        SetFileHook(&RecordingHook);
        SetFileHook(&RecordingHook);
      },
      ::testing::ExitedWithCode(2), "^SetFileHook called more than once\n$");
}

TEST(OpenFile, HookSeesPermFromAccessMode) {
  InstallRecordingHook();
  const std::string dir = MakeTempDir();
  // Not cleaned and not made absolute: the hook sees the name as given.
  const std::string path = dir + "//./x";
  const struct {
    const char* what;
    int flag;
    int perm;
  } cases[] = {
      {"write-only create", O_WRONLY | O_CREAT | O_TRUNC, 2},
      {"read-only", O_RDONLY, 1},
      {"read-write", O_RDWR, 3},
      {"read-write append", O_RDWR | O_APPEND, 3},
      {"write-only append", O_WRONLY | O_APPEND, 2},
      {"read-only with other flags", O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 1},
      // Both access bits: the read-write bit decides. The system refuses
      // this access mode, but the hook is asked first.
      {"both access bits", O_WRONLY | O_RDWR, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Calls().clear();
    (void)OpenFile(path, c.flag, 0600);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].perm, c.perm);
    EXPECT_EQ(Calls()[0].path, path);
    EXPECT_EQ(Calls()[0].op, 2);
    EXPECT_TRUE(Calls()[0].args.empty());
  }
  // Open is a read-only OpenFile.
  Calls().clear();
  auto [file, err] = Open(path);
  EXPECT_FALSE(err) << err.message();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].perm, 1);
}

TEST(OpenFile, RefusalFailsWithoutTouchingTheFileSystem) {
  InstallRecordingHook();
  Refusal() = "not on this host";
  const std::string path = MakeTempDir() + "/x";
  auto [file, err] = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(err.message(), "open " + path + ": not on this host");
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(Exists(path));

  // checkOpenFile gives the same path error, whatever the mode.
  EXPECT_EQ(checkOpenFile("rel/y", O_RDONLY, 0777).message(),
            "open rel/y: not on this host");
  Refusal().clear();
}

TEST(OpenFile, SystemFailuresAndZeroBytes) {
  InstallRecordingHook();
  const std::string dir = MakeTempDir();
  const struct {
    std::string name;
    int flag;
    std::string message;
  } cases[] = {
      {dir + "/missing", O_RDONLY,
       "open " + dir + "/missing: No such file or directory"},
      {dir + "/a/b", O_WRONLY | O_CREAT,
       "open " + dir + "/a/b: No such file or directory"},
      {dir, O_WRONLY, "open " + dir + ": Is a directory"},
      {dir + std::string("/z\0y", 4), O_WRONLY | O_CREAT,
       "open " + dir + std::string("/z\0y", 4) + ": Invalid argument"},
  };
  for (const auto& c : cases) {
    auto [file, err] = OpenFile(c.name, c.flag, 0600);
    EXPECT_EQ(err.message(), c.message);
    EXPECT_FALSE(file.is_open());
  }
  // The name cut at the zero byte was not created either.
  EXPECT_FALSE(Exists(dir + "/z"));
}

TEST(OpenFile, CreatesWithModeAndCloseOnExec) {
  InstallRecordingHook();
  const std::string path = MakeTempDir() + "/x";
  mode_t old_mask = ::umask(022);
  auto [file, err] = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::umask(old_mask);
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(File, ClosesOnEveryWayOut) {
  InstallRecordingHook();
  const std::string path = MakeTempDir() + "/x";
  int fd;
  {
    auto [file, err] = OpenFile(path, O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(err) << err.message();
    fd = file.fd();
    File moved = std::move(file);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(moved.fd(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by the destructor

  auto [file, err] = Open(path);
  ASSERT_FALSE(err) << err.message();
  fd = file.fd();
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(file.Close().message(), "close: file already closed");

  // Assigning over an open File closes the old descriptor.
  auto [first, err1] = Open(path);
  auto [second, err2] = Open(path);
  ASSERT_FALSE(err1 || err2);
  int first_fd = first.fd();
  first = std::move(second);
  EXPECT_EQ(::fcntl(first_fd, F_GETFD), -1);
  EXPECT_TRUE(first.is_open());
}

TEST(MkdirAll, CreatesParentsAndAcceptsExistingDirectories) {
  const std::string dir = MakeTempDir();
  mode_t old_mask = ::umask(022);
  const std::string deep = dir + "/a/b/c";
  EXPECT_FALSE(MkdirAll(deep, 0700));
  for (const std::string& made : {dir + "/a", dir + "/a/b", deep}) {
    auto [info, err] = Lstat(made);
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(info.is_directory) << made;
    EXPECT_EQ(info.PermissionBits(), 0700u) << made;
  }
  // Existing directories, with or without a trailing slash, stay as they
  // are, even when their mode differs.
  ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
  EXPECT_FALSE(MkdirAll(deep, 0700));
  EXPECT_FALSE(MkdirAll(deep + "/", 0700));
  EXPECT_EQ(Lstat(deep).first.PermissionBits(), 0755u);
  // A symbolic link to a directory counts as that directory.
  ASSERT_EQ(::symlink(deep.c_str(), (dir + "/link").c_str()), 0);
  EXPECT_FALSE(MkdirAll(dir + "/link", 0700));
  ::umask(old_mask);
}

TEST(MkdirAll, FailsWhenSomethingElseIsInTheWay) {
  const std::string dir = MakeTempDir();
  const std::string file = dir + "/f";
  {
    auto [f, err] = OpenFile(file, O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(err) << err.message();
  }
  EXPECT_EQ(MkdirAll(file, 0700).message(),
            "mkdir " + file + ": Not a directory");
  EXPECT_EQ(MkdirAll(file + "/sub", 0700).message(),
            "mkdir " + file + ": Not a directory");
  EXPECT_EQ(MkdirAll(dir + std::string("/n\0m", 4), 0700).message(),
            "mkdir " + dir + std::string("/n\0m", 4) + ": Invalid argument");
  EXPECT_FALSE(Exists(dir + "/n"));
}

TEST(MkdirAll, MaskReducesTheMode) {
  const std::string dir = MakeTempDir() + "/masked";
  mode_t old_mask = ::umask(0100);
  Error err = MkdirAll(dir, 0700);
  ::umask(old_mask);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(Lstat(dir).first.PermissionBits(), 0600u);
}

TEST(Lstat, ReportsOwnerModeKindAndTime) {
  const std::string dir = MakeTempDir();
  const std::string file = dir + "/f";
  {
    auto [f, err] = OpenFile(file, O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(err) << err.message();
  }
  ASSERT_EQ(::chmod(file.c_str(), 04640), 0);
  const timespec times[2] = {{1000, 0}, {1234567890, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_EQ(::symlink(dir.c_str(), (dir + "/link").c_str()), 0);

  auto [info, err] = Lstat(file);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(info.owner, ::getuid());
  EXPECT_EQ(info.mode & 07777, 04640u);
  EXPECT_EQ(info.PermissionBits(), 0640u);
  EXPECT_FALSE(info.is_directory);
  EXPECT_FALSE(info.is_symlink);
  EXPECT_EQ(info.modification_time.tv_sec, 1234567890);
  EXPECT_EQ(info.modification_time.tv_nsec, 123456789);
  EXPECT_EQ(info.ModificationNanos(), 1234567890123456789);

  auto [dir_info, dir_err] = Lstat(dir);
  ASSERT_FALSE(dir_err) << dir_err.message();
  EXPECT_TRUE(dir_info.is_directory);

  // The final link is not followed: a link to a directory is no directory.
  auto [link_info, link_err] = Lstat(dir + "/link");
  ASSERT_FALSE(link_err) << link_err.message();
  EXPECT_FALSE(link_info.is_directory);
  EXPECT_TRUE(link_info.is_symlink);

  auto [missing, missing_err] = Lstat(dir + "/none");
  EXPECT_EQ(missing_err.message(),
            "lstat " + dir + "/none: No such file or directory");
  EXPECT_EQ(missing.mode, 0u);
}

}  // namespace
}  // namespace brisko::platform::file
