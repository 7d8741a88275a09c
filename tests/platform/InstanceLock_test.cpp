// One program per working folder: the lock file taken, refused while another process holds it
// (with its one line on standard error), waited for within the bound, and the program itself
// started a second time in a folder whose lock is held: it exits non-zero and touches nothing.
// As a seller of a made account beside a second user in the seller's group: a lock in a folder
// open to that group, or a lock file of another owner, is refused (never opened, even while its
// owner holds it), not taken for a running program; the seller's own loose lock file is closed.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fakes/MadeAccounts.h"
#include "tests/fakes/OfflineNetwork.h"
#include "tests/fakes/OpenWatch.h"
#include "tests/fakes/TempDir.h"

namespace {

using std::chrono::milliseconds;

// Another process holding the lock file until it is killed or its time is up.
class Holder {
 public:
  Holder(const std::string& path, milliseconds hold) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
      (void)!write(ready[1], "x", 1);
      std::this_thread::sleep_for(hold);
      _exit(0);
    }
    close(ready[1]);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the holder took the lock";
    close(ready[0]);
  }
  ~Holder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

struct Outcome {
  bool taken = false;
  std::string message;
  std::string stderrText;
};

// Runs the function in a child process (a process takes its lock once, for its whole life)
// and gives its exit code with what it wrote on standard error.
template <typename Body>
std::pair<int, std::string> InChild(Body body) {
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    _exit(body());
  }
  close(err[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

struct LockCase {
  const char* name;
  bool held;          // another process holds the lock when the call starts
  milliseconds hold;  // for this long
  milliseconds wait;  // the caller's bound
  bool taken;
};

class InstanceLockTest : public testing::TestWithParam<LockCase> {
 protected:
  TempDir dir;
};

TEST_P(InstanceLockTest, TakesTheLockOrSaysWhyNot) {
  const LockCase& c = GetParam();
  const std::string path = (dir.Path() / "tidewell2012.db.lock").string();
  std::unique_ptr<Holder> holder;
  if (c.held) holder = std::make_unique<Holder>(path, c.hold);
  auto [code, text] = InChild([&] {
    const InstanceLockResult result = TakeInstanceLock(path, c.wait);
    if (result.taken != result.message.empty()) return 3;
    if (!result.taken && result.message != kAlreadyRunningText) return 4;
    // Taken again in the same process: the lock it holds.
    if (result.taken && !TakeInstanceLock(path).taken) return 5;
    return result.taken ? 0 : 1;
  });
  EXPECT_EQ(code, c.taken ? 0 : 1);
  EXPECT_EQ(text, c.taken ? "" : std::string(kAlreadyRunningText) + "\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceLockTest,
    testing::Values(
        LockCase{"FreeIsTaken", false, {}, {}, true},
        LockCase{"HeldIsRefused", true, milliseconds(60000), {}, false},
        LockCase{"HolderEndingWithinTheWait", true, milliseconds(300), kUpgradeLockWait, true},
        LockCase{"HolderOutlastingTheWait", true, milliseconds(60000), milliseconds(400), false}),
    [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

TEST(InstanceLockFile, AFolderThatCannotHoldTheFileIsRefusedWithTheReason) {
  auto [code, text] = InChild(
      [] { return TakeInstanceLock("/nonexistent-folder/tidewell2012.db.lock").taken ? 0 : 1; });
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("/nonexistent-folder/tidewell2012.db.lock"), std::string::npos) << text;
}

// The program names its lock file relative to the working folder; the refusal names it in
// full, so the seller can tell which folder it is.
TEST(InstanceLockFile, ARefusalNamesTheFileByItsFullPath) {
  TempDir dir(true);
  auto [code, text] =
      InChild([] { return TakeInstanceLock("./missing/tidewell2012.db.lock").taken ? 0 : 1; });
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("cannot open " + (dir.Path() / "missing/tidewell2012.db.lock").string() +
                      ": No such file or directory"),
            std::string::npos)
      << text;
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstanceLockFile, ASymbolicLinkAtTheLockFileIsNotFollowed) {
  TempDir dir;
  const std::filesystem::path lock = dir.Path() / "tidewell2012.db.lock";
  const std::filesystem::path planted = dir.Path() / "planted";
  const std::filesystem::path existing = dir.Path() / "existing";
  {
    std::ofstream(existing) << "someone's file";
  }
  ::chmod(existing.c_str(), 0644);
  for (const std::filesystem::path& pointee : {planted, existing}) {
    std::filesystem::remove(lock);
    std::filesystem::create_symlink(pointee, lock);
    auto [code, text] = InChild([&] { return TakeInstanceLock(lock.string()).taken ? 0 : 1; });
    EXPECT_EQ(code, 1) << pointee;
    EXPECT_NE(text.find("“" + lock.string() + "”是一个符号链接"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(planted));
  EXPECT_EQ(FileBytes(existing), "someone's file");
  struct stat st {};
  ASSERT_EQ(stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(InstanceLockFile, ReleasedTheLockIsFreeForAnotherProcess) {
  TempDir dir;
  const std::string path = (dir.Path() / "tidewell2012.db.lock").string();
  auto [code, text] = InChild([&] {
    if (!TakeInstanceLock(path).taken) return 2;
    ReleaseInstanceLock();
    // Another process gets it while this one still runs.
    auto [other, otherText] = InChild([&] { return TakeInstanceLock(path).taken ? 0 : 1; });
    return other;
  });
  EXPECT_EQ(code, 0) << text;
}

// The program itself, started in a folder where another one runs.
TEST(SecondStart, ExitsNonZeroAndLeavesTheDatabaseAlone) {
  TempDir dir;
  const std::filesystem::path db = dir.Path() / "tidewell2012.db";
  std::ofstream(db, std::ios::binary) << "the running program's database";
  const auto written = std::filesystem::last_write_time(db);
  Holder running((dir.Path() / "tidewell2012.db.lock").string(), milliseconds(60000));

  // Nothing it might start reaches a real host.
  const std::vector<std::string> offline = {OfflineConnectToEntry(), OfflineBrowserEntry()};
  auto [code, text] = InChild([&] {
    if (chdir(dir.Path().c_str()) != 0) return 9;
    // No window system: the refusal is the line on standard error alone (with one, the
    // program also shows it in a box and waits for the seller).
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const std::string& entry : offline) {
      const size_t eq = entry.find('=');
      setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    execl(TIDEWELL_EXECUTABLE, TIDEWELL_EXECUTABLE, static_cast<char*>(nullptr));
    return 8;
  });

  EXPECT_NE(code, 0);
  EXPECT_NE(code, 8) << "the program was started";
  EXPECT_EQ(text, std::string(kAlreadyRunningText) + "\n");
  EXPECT_EQ(FileBytes(db), "the running program's database");
  EXPECT_EQ(std::filesystem::last_write_time(db), written);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "nothing but the database and its lock file";
}

// ---- As a seller beside another user ---------------------------------------------------------

class SellerLockTest : public MadeAccountsTest {
 protected:
  std::filesystem::path Shop(const MadeAccount& seller, mode_t mode) {
    return FolderOf(seller, mode);
  }
  // The seller's step: take the program's lock in the working folder.
  static std::string Take() {
    const InstanceLockResult result = TakeInstanceLock();
    return result.taken ? "taken" : result.message;
  }
  // A step of the other user's: make the lock file (0666) and hold its lock.
  static std::function<std::string()> HoldTheirs(const std::string& path) {
    return [path] {
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
      if (fd < 0 || fchmod(fd, 0666) != 0 || flock(fd, LOCK_EX) != 0) {
        return std::string(strerror(errno));
      }
      return std::string("held");
    };
  }
  static std::function<std::string()> Stay() {
    return [] { return std::string("done"); };
  }
};

// Before the start, in a working folder open to the seller's group, which has another member:
// that member's lock file, held. The program refuses the folder, naming its mode and the command
// that mends it, instead of taking itself for a second start.
TEST_F(SellerLockTest, ALockInAFolderOpenToASharedGroupIsRefusedNotTakenForARunningProgram) {
  const auto shop = Shop(kSharedSeller, 0775);
  const std::string lock = (shop / "tidewell2012.db.lock").string();
  AccountProcess theirs(kOtherUser, {kSharedSeller.gid}, shop, {HoldTheirs(lock), Stay()});
  ASSERT_EQ(theirs.Next(), "held");
  OpenWatch watch(lock);
  AccountProcess seller(kSharedSeller, {}, shop, {Take});
  const std::string said = seller.Next();
  EXPECT_EQ(said, "“" + shop.string() + "”的权限是0775，组twshared里还有其他用户，他们都能写入。"
                  "别的用户能改动的文件和文件夹，本程序一概不用。请执行：chmod go-w '" + shop.string() + "'");
  EXPECT_NE(seller.Log().find(said), std::string::npos) << "the line on standard error";
  EXPECT_FALSE(watch.Opened()) << "their lock file was opened";
}

// In a sound folder, a lock file of another owner (only root could have put it there), held by
// its owner: refused by its owner, never opened.
TEST_F(SellerLockTest, ALockFileOfAnotherOwnerIsRefusedAndNeverOpened) {
  const auto shop = Shop(kSharedSeller, 0755);
  const std::string lock = (shop / "tidewell2012.db.lock").string();
  std::ofstream(lock).close();
  SetOwner(lock, kOtherUser.uid, kOtherUser.gid);
  chmod(lock.c_str(), 0666);
  AccountProcess theirs(kOtherUser, {}, shop, {HoldTheirs(lock), Stay()});
  ASSERT_EQ(theirs.Next(), "held");
  OpenWatch watch(lock);
  AccountProcess seller(kSharedSeller, {}, shop, {Take});
  const std::string said = seller.Next();
  EXPECT_EQ(said.rfind("“" + lock + "”的所有者是uid 47103 (twother)，不是当前用户twshared", 0), 0u) << said;
  EXPECT_NE(said.find("请执行：sudo chown twshared '" + lock + "' && chmod 600 '" + lock + "'"),
            std::string::npos) << said;
  EXPECT_FALSE(watch.Opened()) << "their lock file was opened";
}

// The folder open to the seller's private group: the other user cannot make a lock there; the
// seller's own lock file left open to others (0666) is closed to 0600, said once, and taken.
TEST_F(SellerLockTest, UnderThePrivateGroupTheSellersOwnLooseLockIsClosedAndTaken) {
  const auto shop = Shop(kPrivateSeller, 0775);
  const std::string lock = (shop / "tidewell2012.db.lock").string();
  {
    AccountProcess theirs(kOtherUser, {}, shop, {HoldTheirs(lock)});
    EXPECT_EQ(theirs.Next(), strerror(EACCES));
  }
  std::ofstream(lock).close();
  SetOwner(lock, kPrivateSeller.uid, kPrivateSeller.gid);
  chmod(lock.c_str(), 0666);
  AccountProcess seller(kPrivateSeller, {}, shop, {Take});
  EXPECT_EQ(seller.Next(), "taken") << seller.Log();
  struct stat st {};
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string closed = "closed " + lock + " to other users: it had mode 0666, now 0600";
  EXPECT_NE(seller.Log().find(closed), std::string::npos) << seller.Log();
}

}  // namespace
