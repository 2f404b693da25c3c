/*
 * Checks that module initialisation fills both platform slots, that a check with no usable custom
 * hook allows any arguments, that a stored hook sees its arguments unchanged, and that its refusal
 * stops the platform's open before anything is created. Recording hooks append to process-wide
 * vectors; the fixture empties both module slots and both vectors before and after each test, so
 * no test sees another's hook or calls. Unix-domain dials are shown to bypass the dial check, and
 * a second fill of either platform slot is shown to be fatal.
 */
#include "base/securityhook/securityhook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file/file.h"
#include "platform/net/net.h"

namespace brisko::securityhook {
namespace {

namespace file = platform::file;
namespace net = platform::net;

// One check as a custom hook saw it.
struct FileCall {
  int perm;
  std::string path;
  int64_t op;
  // Owned copies: the string_view and span a hook receives point into the caller's storage, which
  // may be gone once the check returns.
  std::vector<std::string> args;
};

std::vector<FileCall>& FileCalls() {
  static auto& calls = *new std::vector<FileCall>();
  return calls;
}

// Allows after recording, so the operation under test goes ahead; in OpensReachTheCustomHook this
// lets the first case create the file that the later cases open.
Error RecordFile(int perm, std::string_view path, int64_t op,
                 std::span<const std::string> args) {
  FileCalls().push_back(
      {perm, std::string(path), op, {args.begin(), args.end()}});
  return Error();
}

// The platform's open wraps this message as "open <path>: R", as
// RefusalFailsTheOpenAndCreatesNothing expects.
Error RefuseFile(int, std::string_view, int64_t, std::span<const std::string>) {
  return Error::New("R");
}

std::vector<std::pair<std::string, std::string>>& DialCalls() {
  static auto& calls = *new std::vector<std::pair<std::string, std::string>>();
  return calls;
}

// Refuses every dial it sees, so a Unix dial that succeeds with this hook stored, and leaves no
// record, cannot have consulted it.
Error RecordDial(std::string_view network, std::string_view address) {
  DialCalls().emplace_back(network, address);
  return Error::New("dial refused for " + std::string(address));
}

// Every test starts and ends with the module's slots empty.
class SecurityHookTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  // An empty std::any counts as no hook, so this also restores the allow-everything default.
  static void Clear() {
    internal::StoreFileHook(std::any());
    internal::StoreDialHook(std::any());
    FileCalls().clear();
    DialCalls().clear();
  }

  // Returns a path inside a fresh directory from mkdtemp, which rewrites the XXXXXX in place
  // through dir.data(); the leaf itself is not created. On failure only a test failure is recorded
  // and the path is still returned.
  std::string TempPath(std::string_view leaf) {
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/') base.push_back('/');
    std::string dir = base + "securityhook_test.XXXXXX";
    EXPECT_NE(::mkdtemp(dir.data()), nullptr);
    return dir + "/" + std::string(leaf);
  }
};

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final symlink, so a link counts as existing even if its target does
  // not.
  return ::lstat(path.c_str(), &st) == 0;
}

// Module initialisation has filled both platform slots before main.
TEST_F(SecurityHookTest, InitialisationFillsBothPlatformSlots) {
  EXPECT_EQ(file::InstalledFileHook(), &CheckFileOperation);
  EXPECT_EQ(net::InstalledDialHook(), &CheckNetConnection);
  internal::InitModule();  // a second call does nothing, and is not fatal
  EXPECT_EQ(file::InstalledFileHook(), &CheckFileOperation);
  EXPECT_EQ(net::InstalledDialHook(), &CheckNetConnection);
}

TEST_F(SecurityHookTest, EmptySlotsAllowEverything) {
  const std::vector<std::string> some_args = {"-rf", ""};
  // Values outside bits 1 and 2, and op codes 0 and INT64_MIN, show that the default allows
  // without looking at the arguments.
  for (int perm : {0, 1, 2, 3, -1, 1 << 30}) {
    for (std::string_view path : {"/tmp/x", "", "rel//../p", "/etc/shadow"}) {
      for (int64_t op : {int64_t{1}, int64_t{2}, int64_t{4}, int64_t{8},
                         int64_t{16}, int64_t{32}, int64_t{0}, INT64_MIN}) {
        EXPECT_FALSE(CheckFileOperation(perm, path, op, {}));
        EXPECT_FALSE(CheckFileOperation(perm, path, op, some_args));
      }
    }
  }
  for (std::string_view network : {"tcp", "udp", "unix", "unixgram", ""}) {
    for (std::string_view address :
         {"localhost:80", "[::1]:0", "@brisko-toollogger-tivvy", "/dev/log", ""}) {
      EXPECT_FALSE(CheckNetConnection(network, address));
    }
  }
}

TEST_F(SecurityHookTest, CustomHookGetsArgumentsUnchanged) {
  internal::StoreFileHook(FileCheckHook(&RecordFile));
  const std::vector<std::string> args = {"a", "b c"};
  EXPECT_FALSE(CheckFileOperation(3, "rel/./x", 32, args));
  ASSERT_EQ(FileCalls().size(), 1u);
  EXPECT_EQ(FileCalls()[0].perm, 3);
  EXPECT_EQ(FileCalls()[0].path, "rel/./x");
  EXPECT_EQ(FileCalls()[0].op, 32);
  EXPECT_EQ(FileCalls()[0].args, args);

  internal::StoreDialHook(DialHook(&RecordDial));
  EXPECT_EQ(CheckNetConnection("tcp", "host:1").message(),
            "dial refused for host:1");
  ASSERT_EQ(DialCalls().size(), 1u);
  EXPECT_EQ(DialCalls()[0], std::make_pair(std::string("tcp"),
                                           std::string("host:1")));
}

// Through the platform's open path: the hook sees perm from the access
// mode, the path as given, op 2 and no args.
TEST_F(SecurityHookTest, OpensReachTheCustomHook) {
  internal::StoreFileHook(FileCheckHook(&RecordFile));
  const std::string path = TempPath("x");
  const struct {
    int flag;
    int perm;
  } cases[] = {
      {O_WRONLY | O_CREAT | O_TRUNC, 2},  // first: makes the file
      {O_RDONLY, 1},
      {O_RDWR, 3},
      {O_WRONLY | O_RDWR, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    FileCalls().clear();
    (void)file::OpenFile(path, c.flag, 0600);
    ASSERT_EQ(FileCalls().size(), 1u);
    EXPECT_EQ(FileCalls()[0].perm, c.perm);
    EXPECT_EQ(FileCalls()[0].path, path);
    EXPECT_EQ(FileCalls()[0].op, 2);
    EXPECT_TRUE(FileCalls()[0].args.empty());
  }
}

TEST_F(SecurityHookTest, RefusalFailsTheOpenAndCreatesNothing) {
  internal::StoreFileHook(FileCheckHook(&RefuseFile));
  const std::string path = TempPath("x");
  auto [opened, err] = file::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(err.message(), "open " + path + ": R");
  EXPECT_FALSE(opened.is_open());
  // The refusal comes before the file is created, so the path must not exist afterwards.
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(CheckFileOperation(1, "/any", 4, {}).message(), "R");

  // Clearing the slot lets the same open through.
  internal::StoreFileHook(std::any());
  auto [reopened, reopen_err] =
      file::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_FALSE(reopen_err) << reopen_err.message();
  EXPECT_TRUE(Exists(path));
}

// A slot that holds anything but a non-null hook of its own type counts as
// no hook.
TEST_F(SecurityHookTest, OtherTypesInTheSlotsAllowEverything) {
  // Unary plus turns the captureless lambda into a plain function pointer, from which a DialHook
  // can be built.
  auto refuse_dial = +[](std::string_view, std::string_view) {
    return Error::New("no");
  };
  const std::any file_slot_values[] = {
      std::any(42),
      std::any(std::string("R")),
      std::any(DialHook(refuse_dial)),  // the other slot's type
      std::any(FileCheckHook(nullptr)),
  };
  const std::string path = TempPath("x");
  for (const auto& value : file_slot_values) {
    // The type name is implementation-defined and serves only to tell the cases apart in a failure
    // message.
    SCOPED_TRACE(value.type().name());
    internal::StoreFileHook(value);
    EXPECT_FALSE(CheckFileOperation(2, "/tmp/x", 2, {}));
    auto [opened, err] = file::OpenFile(path, O_WRONLY | O_CREAT, 0600);
    EXPECT_FALSE(err) << err.message();
  }
  const std::any dial_slot_values[] = {
      std::any(42),
      std::any(FileCheckHook(&RefuseFile)),
      std::any(DialHook(nullptr)),
  };
  for (const auto& value : dial_slot_values) {
    SCOPED_TRACE(value.type().name());
    internal::StoreDialHook(value);
    EXPECT_FALSE(CheckNetConnection("unix", "@x"));
  }
}

// Connecting a Unix-domain socket passes no check, even with a refusing
// dial hook in the module's slot.
TEST_F(SecurityHookTest, UnixDialsAreNotChecked) {
  internal::StoreDialHook(DialHook(&RecordDial));
  // The process id keeps concurrent runs of this test from listening on the same name.
  const std::string name =
      "@brisko-securityhook-test-" + std::to_string(::getpid());
  auto [listener, listen_err] = net::ListenUnix("unix", name);
  ASSERT_FALSE(listen_err) << listen_err.message();
  auto [conn, err] = net::DialUnix("unix", name);
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(DialCalls().empty());
}

// Both platform slots are already filled by this module's initialisation.
TEST(SecurityHookDeathTest, SecondFillOfEitherSlotIsFatal) {
  // No fixture here: the child process inherits the slots filled at initialisation, so each second
  // fill must exit with code 2 and exactly this message.
  EXPECT_EXIT(file::SetFileHook(&RecordFile), ::testing::ExitedWithCode(2),
              "^SetFileHook called more than once\n$");
  EXPECT_EXIT(net::SetDialHook(&RecordDial), ::testing::ExitedWithCode(2),
              "^SetDialHook called more than once\n$");
}

}  // namespace
}  // namespace brisko::securityhook
