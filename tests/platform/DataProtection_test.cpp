// Protection of the credential settings: round trips, legacy clear values, foreign keys,
// damaged texts and the key file's place and permissions; and, as a seller of a made account
// beside a second user in the seller's group, that the key cannot be one the other user chose
// (before the start and while the program runs), that a key of another owner is never read,
// that the seller's own loose folder and key are closed and said once, and that a closing that
// fails stops the use.
#include "platform/DataProtection.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "tests/fakes/MadeAccounts.h"
#include "tests/fakes/OpenWatch.h"
#include "tests/fakes/TempDir.h"

namespace {

mode_t Permissions(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDataProtectionKeyFolder(KeyFolder()); }
  void TearDown() override { SetDataProtectionKeyFolder({}); }
  std::filesystem::path KeyFolder() const { return home_.Path() / "config" / "tidewell"; }

  TempDir home_;
};

TEST_F(DataProtectionTest, RoundTripsValuesAndHidesThem) {
  for (const std::string& plain :
       {std::string(""), std::string("hunter2"), std::string("密码 with blanks "),
        std::string("{\"a.example\":\"k=v; x=y\"}"), std::string("\x01TWP1:looks-marked"),
        std::string("nul\0inside", 10)}) {
    const std::string stored = Protect(plain);
    EXPECT_TRUE(IsProtected(stored));
    if (plain.size() > 3) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(Unprotect(stored), plain);
  }
}

TEST_F(DataProtectionTest, UsesAFreshNonceForEveryValue) {
  EXPECT_NE(Protect("same"), Protect("same"));
}

TEST_F(DataProtectionTest, ClearValuesReadUnchanged) {
  for (const std::string clear : {"", "hunter2", "{\"k\":1}", " \x01TWP1 not at the start"}) {
    EXPECT_FALSE(IsProtected(clear));
    EXPECT_EQ(Unprotect(clear), clear);
  }
}

TEST_F(DataProtectionTest, KeyFolderAndFileAreTheOwnersOnly) {
  Protect("x");
  EXPECT_EQ(Permissions(KeyFolder()), 0700u);
  EXPECT_EQ(Permissions(KeyFolder() / "protection.key"), 0600u);
}

TEST_F(DataProtectionTest, LooseFolderIsTightened) {
  std::filesystem::create_directories(KeyFolder());
  chmod(KeyFolder().c_str(), 0755);
  Protect("x");
  EXPECT_EQ(Permissions(KeyFolder()), 0700u);
}

TEST_F(DataProtectionTest, KeySurvivesARestart) {
  const std::string stored = Protect("kept");
  SetDataProtectionKeyFolder(KeyFolder());  // drops the key held in memory
  EXPECT_EQ(Unprotect(stored), "kept");
}

TEST_F(DataProtectionTest, AnotherUsersKeyCannotOpenTheValue) {
  const std::string stored = Protect("secret");
  TempDir other;
  SetDataProtectionKeyFolder(other.Path() / "tidewell");
  Protect("makes the other key");
  EXPECT_EQ(Unprotect(stored), std::nullopt);
}

TEST_F(DataProtectionTest, WithoutAKeyFileNothingOpensAndNoKeyIsMade) {
  const std::string stored = Protect("secret");
  TempDir other;
  SetDataProtectionKeyFolder(other.Path() / "tidewell");
  EXPECT_EQ(Unprotect(stored), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(other.Path() / "tidewell"));
}

TEST_F(DataProtectionTest, DamagedTextsDoNotOpen) {
  const std::string stored = Protect("secret value");
  std::string flipped = stored;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  for (const std::string& damaged :
       {flipped, stored.substr(0, stored.size() - 4), std::string("\x01TWP1:"),
        std::string("\x01TWP1:not*base64!"), std::string("\x01TWP1:AAAA")}) {
    EXPECT_EQ(Unprotect(damaged), std::nullopt) << damaged;
  }
}

TEST_F(DataProtectionTest, UnusableKeyFileFailsLoudly) {
  std::filesystem::create_directories(KeyFolder());
  FILE* f = fopen((KeyFolder() / "protection.key").c_str(), "w");
  fputs("short", f);
  fclose(f);
  EXPECT_THROW(Protect("x"), std::runtime_error);
}

// ---- As a seller beside another user ---------------------------------------------------------

namespace fs = std::filesystem;

// The seller's home in the folder of root's, the seller's own (0755, so that others may pass
// through it), with ~/.config as asked; the other user's folder beside it, holding a key file of
// theirs (0644).
class SellerKeyTest : public MadeAccountsTest {
 protected:
  void SetUp() override {
    MadeAccountsTest::SetUp();
    if (IsSkipped()) return;
    theirs_ = base_.Path() / "theirs";
    MakeFolderOf(theirs_, kOtherUser, 0755);
    std::ofstream(theirs_ / "protection.key") << std::string(32, 'k');
    SetOwner(theirs_ / "protection.key", kOtherUser.uid, kOtherUser.gid);
    chmod((theirs_ / "protection.key").c_str(), 0644);
  }
  fs::path Home(const MadeAccount& seller, mode_t configMode) {
    const fs::path home = FolderOf(seller, 0755);
    MakeFolderOf(home / ".config", seller, configMode);
    return home;
  }
  // The other user (in the groups given besides their own) puts a link at ~/.config/tidewell
  // to their folder; "" when it is there, else why not.
  std::string PlantLink(const fs::path& home, std::vector<gid_t> groups) {
    const std::string link = (home / ".config" / "tidewell").string(), to = theirs_.string();
    return AsAccount(kOtherUser, std::move(groups), base_.Path(), [&] {
      return symlink(to.c_str(), link.c_str()) == 0 ? std::string()
                                                     : std::string(std::strerror(errno));
    });
  }
  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The seller's steps: the start's check, then sealing a value.
  static std::string Check() {
    SetDataProtectionKeyFolder({});
    CheckDataProtectionKey();
    return "ok";
  }
  static std::string Seal() {
    const std::string stored = Protect("the mail password");
    return Unprotect(stored) == "the mail password" ? "sealed" : "sealed, but does not open";
  }

  fs::path theirs_;
};

// With ~/.config open to a group that has another member and ~/.config/tidewell not made yet,
// the member's link there to a folder holding their key: the start stops naming ~/.config and
// the command that mends it; nothing is sealed, their folder and key are left as they were, and
// their key is never opened.
TEST_F(SellerKeyTest, BeforeTheStartALinkToAnotherUsersKeyUnderASharedGroupsConfigIsRefused) {
  const fs::path home = Home(kSharedSeller, 0775);
  ASSERT_EQ(PlantLink(home, {kSharedSeller.gid}), "");
  OpenWatch watch(theirs_ / "protection.key");
  ASSERT_TRUE(watch.Watching());
  AccountProcess seller(kSharedSeller, {}, home, {Check, Seal});
  const std::string checked = seller.Next(), sealed = seller.Next();
  const std::string config = (home / ".config").string();
  EXPECT_EQ(checked, "threw: “" + config + "”的权限是0775，组twshared里还有其他用户，他们都能写入。"
                     "别的用户能改动的文件和文件夹，本程序一概不用。请执行：chmod go-w '" + config + "'");
  EXPECT_EQ(sealed.rfind("threw: “" + config + "”", 0), 0u) << sealed;
  EXPECT_NE(seller.Log().find(config + " has mode 0775"), std::string::npos) << seller.Log();
  EXPECT_FALSE(watch.Opened()) << "their key was opened";
  EXPECT_EQ(Mode(theirs_), 0755u);
  EXPECT_EQ(Mode(theirs_ / "protection.key"), 0644u);
  EXPECT_FALSE(fs::exists(theirs_ / "protection.key.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(theirs_), fs::directory_iterator()), 1);
}

// The same ~/.config open to the seller's private group: nobody else is in the group, so the
// other user cannot put anything there, and the program starts and seals with a key of its own.
TEST_F(SellerKeyTest, UnderAPrivateGroupsOpenConfigTheOtherUserCannotPlantAndTheKeyIsTheSellers) {
  const fs::path home = Home(kPrivateSeller, 0775);
  EXPECT_EQ(PlantLink(home, {}), std::strerror(EACCES));
  AccountProcess seller(kPrivateSeller, {}, home, {Check, Seal});
  EXPECT_EQ(seller.Next(), "ok");
  EXPECT_EQ(seller.Next(), "sealed") << seller.Log();
  const fs::path key = home / ".config" / "tidewell" / "protection.key";
  struct stat st {};
  ASSERT_EQ(lstat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kPrivateSeller.uid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Mode(key.parent_path()), 0700u);
  EXPECT_EQ(Mode(home / ".config"), 0775u) << "not the program's folder: left as it is";
}

// While the program runs: the check passed at the start, then ~/.config opens to the shared
// group (another program made it so) and the member plants the link; the next seal refuses.
TEST_F(SellerKeyTest, WhileRunningALinkPlantedOnceConfigOpensIsRefusedAtTheNextSeal) {
  const fs::path home = Home(kSharedSeller, 0700);
  OpenWatch watch(theirs_ / "protection.key");
  AccountProcess seller(kSharedSeller, {}, home, {Check, Seal});
  ASSERT_EQ(seller.Next(), "ok");
  chmod((home / ".config").c_str(), 0775);
  ASSERT_EQ(PlantLink(home, {kSharedSeller.gid}), "");
  const std::string sealed = seller.Next();
  EXPECT_EQ(sealed.rfind("threw: “" + (home / ".config").string() + "”的权限是0775", 0), 0u) << sealed;
  EXPECT_FALSE(watch.Opened()) << "their key was opened";
  EXPECT_EQ(Mode(theirs_), 0755u);
}

// A link at ~/.config/tidewell in a sound ~/.config (only the seller or root could have put
// it) is still refused: the program reaches its key folder through no link.
TEST_F(SellerKeyTest, ALinkAtTheKeyFolderItselfIsRefused) {
  const fs::path home = Home(kSharedSeller, 0700);
  fs::create_symlink(theirs_, home / ".config" / "tidewell");
  SetOwner(home / ".config" / "tidewell", kSharedSeller.uid, kSharedSeller.gid);
  OpenWatch watch(theirs_ / "protection.key");
  AccountProcess seller(kSharedSeller, {}, home, {Check, Seal});
  const std::string link = (home / ".config" / "tidewell").string();
  EXPECT_EQ(seller.Next(), "threw: “" + link + "”是一个符号链接。别的用户能改动的文件和文件夹，"
                           "本程序一概不用。请执行：rm '" + link + "'");
  EXPECT_EQ(seller.Next().rfind("threw: “" + link + "”", 0), 0u);
  EXPECT_FALSE(watch.Opened());
}

// A key folder, or a key, of another owner where the seller's should be: refused by its owner,
// the key never opened; a value sealed before does not open either.
TEST_F(SellerKeyTest, AKeyOrKeyFolderOfAnotherOwnerIsRefusedAndNeverRead) {
  for (const bool folderTheirs : {false, true}) {
    SCOPED_TRACE(folderTheirs ? "their folder" : "their key in the seller's folder");
    const fs::path home = Home(kSharedSeller, 0700);
    const fs::path folder = home / ".config" / "tidewell";
    fs::remove_all(folder);
    MakeFolderOf(folder, folderTheirs ? kOtherUser : kSharedSeller, 0700);
    fs::copy_file(theirs_ / "protection.key", folder / "protection.key");
    SetOwner(folder / "protection.key", kOtherUser.uid, kOtherUser.gid);
    chmod((folder / "protection.key").c_str(), 0600);
    OpenWatch watch(folder / "protection.key");
    const auto open = [] {
      SetDataProtectionKeyFolder({});
      return Unprotect("\x01TWP1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
                 ? "opened" : "nothing opens";
    };
    AccountProcess seller(kSharedSeller, {}, home, {Check, Seal, open});
    const std::string refused =
        folderTheirs ? folder.string() : (folder / "protection.key").string();
    const std::string checked = seller.Next();
    EXPECT_EQ(checked.rfind("threw: “" + refused + "”的所有者是uid 47103 (twother)，不是当前用户twshared", 0), 0u)
        << checked;
    EXPECT_NE(checked.find("请执行：sudo chown twshared '" + refused + "'"), std::string::npos) << checked;
    EXPECT_EQ(seller.Next().rfind("threw: “" + refused + "”", 0), 0u);
    EXPECT_EQ(seller.Next(), "nothing opens");
    EXPECT_FALSE(watch.Opened()) << "the key of another owner was opened";
    EXPECT_EQ(Mode(folder / "protection.key"), 0600u);
  }
}

// Under umask 002 the seller's own folder and key came out open to the group: the program
// closes both (0700, 0600), says so once, and the next start has nothing to say.
TEST_F(SellerKeyTest, TheSellersOwnLooseFolderAndKeyAreClosedAndSaidOnce) {
  const fs::path home = Home(kPrivateSeller, 0700);
  const fs::path folder = home / ".config" / "tidewell";
  const std::string stored = AsAccount(kPrivateSeller, {}, home, [] {
    umask(002);
    SetDataProtectionKeyFolder({});
    return Protect("kept");
  });
  ASSERT_TRUE(IsProtected(stored)) << stored;
  chmod(folder.c_str(), 0775);
  chmod((folder / "protection.key").c_str(), 0664);
  const auto open = [stored] {
    SetDataProtectionKeyFolder({});
    return Unprotect(stored).value_or("(does not open)");
  };
  AccountProcess first(kPrivateSeller, {}, home, {Check, open});
  EXPECT_EQ(first.Next(), "ok");
  EXPECT_EQ(first.Next(), "kept");
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder / "protection.key"), 0600u);
  const std::string log = first.Log();
  EXPECT_NE(log.find("closed " + folder.string() + " to other users: it had mode 0775, now 0700"),
            std::string::npos) << log;
  const std::string keyClosed = "closed " + (folder / "protection.key").string() +
                                " to other users: it had mode 0664, now 0600";
  EXPECT_NE(log.find(keyClosed), std::string::npos) << log;
  EXPECT_EQ(log.find(keyClosed, log.find(keyClosed) + 1), std::string::npos)
      << "said twice:\n" << log;
  AccountProcess second(kPrivateSeller, {}, home, {Check, open});
  EXPECT_EQ(second.Next(), "ok");
  EXPECT_EQ(second.Next(), "kept");
  EXPECT_EQ(second.Log().find("closed"), std::string::npos) << second.Log();
}

// The seller's own loose key, or folder, on a medium where its mode cannot be changed (a
// read-only mount of the folder): the failed closing stops the use, named; the key is not read.
TEST_F(SellerKeyTest, AClosingThatFailsIsNeverIgnored) {
  for (const bool looseFolder : {false, true}) {
    SCOPED_TRACE(looseFolder ? "the folder" : "the key");
    const fs::path home = Home(kPrivateSeller, 0700);
    const fs::path folder = home / ".config" / "tidewell";
    fs::remove_all(folder);
    MakeFolderOf(folder, kPrivateSeller, looseFolder ? 0755 : 0700);
    std::ofstream(folder / "protection.key") << std::string(32, 's');
    SetOwner(folder / "protection.key", kPrivateSeller.uid, kPrivateSeller.gid);
    chmod((folder / "protection.key").c_str(), looseFolder ? 0600 : 0644);
    ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    OpenWatch watch(folder / "protection.key");
    AccountProcess seller(kPrivateSeller, {}, home, {Check, Seal});
    const std::string checked = seller.Next(), sealed = seller.Next();
    umount2(folder.c_str(), MNT_DETACH);
    const std::string named = looseFolder ? folder.string() : (folder / "protection.key").string();
    const std::string expected = "threw: “" + named + "”无法改为只有当前用户能用（Read-only file system）";
    EXPECT_EQ(checked.rfind(expected, 0), 0u) << checked;
    EXPECT_EQ(sealed.rfind(expected, 0), 0u) << sealed;
    EXPECT_NE(seller.Log().find("cannot close " + named), std::string::npos) << seller.Log();
    EXPECT_FALSE(watch.Read()) << "the key that could not be closed was read";
  }
}

}  // namespace
