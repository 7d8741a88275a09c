// The database's files under the trusted-path rule, as a seller of a made account beside a
// second user in the seller's group: a working folder open to such a group, a database or
// journal of another owner, or a link at the database's name is refused and never opened, both
// at the start and while the program runs; under the seller's private group nothing is refused;
// the seller's own loose database and journal are closed and said once.
#include "store/TrustedDbFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "store/Database.h"
#include "tests/fakes/MadeAccounts.h"
#include "tests/fakes/OpenWatch.h"
#include "tests/fakes/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The seller's working folder in the folder of root's, and a database of the other user's.
class SellerDbTest : public MadeAccountsTest {
 protected:
  fs::path Shop(const MadeAccount& seller, mode_t mode) { return FolderOf(seller, mode); }
  // A database file of the other user's at the path (0666), holding one table.
  static void TheirDatabase(const fs::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE theirs (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    SetOwner(path, kOtherUser.uid, kOtherUser.gid);
    chmod(path.c_str(), 0666);
  }
  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The seller's step: open the database and store a card code in it.
  static std::string AddCard() {
    auto [db, err] = OpenDb();
    if (err) return "refused: " + err.Message();
    const auto [result, failed] =
        db->Exec(R"(INSERT INTO "items" ("cg_id", "data1", "data2", "data3", "send_order_id"))"
                 R"( VALUES (1, 'card', 'secret', '', ''))");
    db->Close();
    return failed ? "failed: " + failed.Message() : "added";
  }
  static std::string Refusal(const fs::path& path, const std::string& what,
                             const std::string& mend) {
    return "refused: “" + path.string() + "”" + what +
           "。别的用户能改动的文件和文件夹，本程序一概不用。请执行：" + mend;
  }

  // The other user, a member of the shared seller's group, swaps a database of theirs in at
  // the database's name in the folder; "" when it is there, else why not.
  static std::string SwapInTheirs(const fs::path& shop) {
    const fs::path theirs = shop / "theirs.db";
    TheirDatabase(theirs);
    const std::string from = theirs.string(), to = (shop / "tidewell2012.db").string();
    return AsAccount(kOtherUser, {kSharedSeller.gid}, shop, [&] {
      return rename(from.c_str(), to.c_str()) == 0 ? "" : std::strerror(errno);
    });
  }
};

// Before the start: in a working folder open to the seller's group, which has another member,
// that member's database stands at the name. The program refuses the folder, naming its mode
// and the command that mends it, and never opens their file.
TEST_F(SellerDbTest,
       BeforeTheStartAWorkingFolderOpenToASharedGroupIsRefusedAndTheirFileNeverOpened) {
  const fs::path shop = Shop(kSharedSeller, 0775);
  ASSERT_EQ(SwapInTheirs(shop), "");
  OpenWatch watch(shop / "tidewell2012.db");
  ASSERT_TRUE(watch.Watching());
  AccountProcess seller(kSharedSeller, {}, shop, {AddCard});
  EXPECT_EQ(seller.Next(), Refusal(shop, "的权限是0775，组twshared里还有其他用户，他们都能写入",
                                   "chmod go-w '" + shop.string() + "'"));
  EXPECT_NE(seller.Log().find("database: " + shop.string() + " has mode 0775"), std::string::npos)
      << seller.Log();
  EXPECT_FALSE(watch.Opened()) << "their database was opened";
  EXPECT_FALSE(fs::exists(shop / "tidewell2012.db-journal"));
  EXPECT_EQ(Mode(shop / "tidewell2012.db"), 0666u);
}

// The same folder open to the seller's private group: the other user cannot put a file there,
// and the program makes its database (0600) and stores the card.
TEST_F(SellerDbTest, AWorkingFolderOpenToThePrivateGroupIsTheSellersAlone) {
  const fs::path shop = Shop(kPrivateSeller, 0775);
  const std::string planted = (shop / "tidewell2012.db").string();
  EXPECT_EQ(AsAccount(kOtherUser, {}, shop,
                      [&] {
                        const int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                        return fd >= 0 ? std::string("made") : std::string(std::strerror(errno));
                      }),
            std::strerror(EACCES));
  AccountProcess seller(kPrivateSeller, {}, shop, {AddCard});
  EXPECT_EQ(seller.Next(), "added") << seller.Log();
  struct stat st {};
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kPrivateSeller.uid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// While the program runs: the seller's folder opens to the shared group after the start, and
// the member swaps their database in; the next open refuses and never opens their file, so no
// card code lands in it.
TEST_F(SellerDbTest, WhileRunningADatabaseSwappedInOnceTheFolderOpensIsRefusedAtTheNextOpen) {
  const fs::path shop = Shop(kSharedSeller, 0700);
  AccountProcess seller(kSharedSeller, {}, shop, {AddCard, AddCard});
  ASSERT_EQ(seller.Next(), "added") << seller.Log();
  chmod(shop.c_str(), 0770);
  ASSERT_EQ(SwapInTheirs(shop), "");
  OpenWatch watch(shop / "tidewell2012.db");
  EXPECT_EQ(seller.Next(), Refusal(shop, "的权限是0770，组twshared里还有其他用户，他们都能写入",
                                   "chmod go-w '" + shop.string() + "'"));
  EXPECT_FALSE(watch.Opened()) << "their database was opened";
}

// A normal seller (private group, umask 022) started from a folder that everyone may use, as
// /tmp: anyone could put a journal there before SQLite makes it, so it is refused, and the
// command given makes a folder of the seller's own rather than taking that folder from root.
TEST_F(SellerDbTest, AWorkingFolderEveryoneMayUseIsRefusedWithAFolderOfTheSellersOwnAsTheMend) {
  const fs::path common = base_.Path() / "common";
  fs::create_directory(common);
  chmod(common.c_str(), 01777);
  AccountProcess seller(kPrivateSeller, {}, common, {AddCard});
  const std::string own = "'" + (common / "twseller").string() + "'";
  EXPECT_EQ(seller.Next(), Refusal(common, "的所有者是uid 0 (root)，不是当前用户twseller",
                                   "mkdir -m 700 " + own + " && cd " + own));
  EXPECT_FALSE(fs::exists(common / "tidewell2012.db"));
}

// A folder above the working folder open to the seller's shared group: SQLite opens the files
// by their full name, so its other member could move the working folder away and a folder of
// theirs in at its name between the judgement and the open, or at any later open. The folder
// above is refused by name at once, and their database is never opened.
TEST_F(SellerDbTest, AFolderAboveOpenToASharedGroupIsRefusedSoNoFolderOfTheirsIsSwappedIn) {
  const fs::path above = Shop(kSharedSeller, 0775);
  const fs::path shop = above / "shop";
  MakeFolderOf(shop, kSharedSeller, 0700);
  AccountProcess seller(kSharedSeller, {}, shop, {AddCard, AddCard});
  const std::string aboveRefused =
      Refusal(above, "的权限是0775，组twshared里还有其他用户，他们都能写入",
              "chmod go-w '" + above.string() + "'");
  EXPECT_EQ(seller.Next(), aboveRefused) << seller.Log();
  const fs::path theirs = above / "theirs";
  MakeFolderOf(theirs, kOtherUser, 0777);
  TheirDatabase(theirs / "tidewell2012.db");
  const std::string from = theirs.string(), to = shop.string(), aside = to + ".aside";
  ASSERT_EQ(AsAccount(kOtherUser, {kSharedSeller.gid}, above,
                      [&] {
                        return rename(to.c_str(), aside.c_str()) == 0 &&
                                       rename(from.c_str(), to.c_str()) == 0
                                   ? ""
                                   : std::strerror(errno);
                      }),
            "");
  OpenWatch watch(shop / "tidewell2012.db");
  ASSERT_TRUE(watch.Watching());
  EXPECT_NE(seller.Next().rfind("refused: ", 0), std::string::npos);
  EXPECT_FALSE(watch.Opened()) << "their database was opened";
}

// In a sound folder, what only root could have put there: a database or a journal of another
// owner, or a link at the database's name. Each is refused, named with its owner or as a link
// and the command that mends it, and never opened (nor is what the link names).
TEST_F(SellerDbTest, ADatabaseOrJournalOfAnotherOwnerOrALinkIsRefusedAndNeverOpened) {
  struct Case {
    const char* name;
    const char* planted;  // the name of the other user's database in the folder
    bool link;            // a link to it at the database's name
    const char* refused;  // the name the refusal gives
    std::string what, mend;
  };
  const std::string owner = "的所有者是uid 47103 (twother)，不是当前用户twshared";
  const Case cases[] = {
      {"their database", "tidewell2012.db", false, "tidewell2012.db", owner, "sudo chown twshared"},
      {"their journal", "tidewell2012.db-journal", false, "tidewell2012.db-journal", owner,
       "sudo chown twshared"},
      {"a link to their database", "theirs.db", true, "tidewell2012.db", "是一个符号链接", "rm '"},
      // SQLite reads a write-ahead log at the name whatever the journal mode, and its index
      // beside it (here beside an empty log of the seller's own).
      {"their write-ahead log", "tidewell2012.db-wal", false, "tidewell2012.db-wal", owner,
       "sudo chown twshared"},
      {"their write-ahead index", "tidewell2012.db-shm", false, "tidewell2012.db-shm", owner,
       "sudo chown twshared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shop = Shop(kSharedSeller, 0700);
    fs::remove_all(shop);
    Shop(kSharedSeller, 0700);
    if (std::string(c.planted).rfind("tidewell2012.db-", 0) == 0) {
      AsAccount(kSharedSeller, {}, shop, AddCard);
    }
    if (std::string(c.planted) == "tidewell2012.db-shm") {
      const fs::path log = shop / "tidewell2012.db-wal";
      std::ofstream(log).close();
      SetOwner(log, kSharedSeller.uid, kSharedSeller.gid);
      chmod(log.c_str(), 0600);
    }
    TheirDatabase(shop / c.planted);
    if (c.link) {
      fs::create_symlink(shop / c.planted, shop / "tidewell2012.db");
      SetOwner(shop / "tidewell2012.db", kSharedSeller.uid, kSharedSeller.gid);
    }
    OpenWatch watch(shop / c.planted);
    AccountProcess seller(kSharedSeller, {}, shop, {AddCard});
    const std::string said = seller.Next();
    const fs::path refused = shop / c.refused;
    EXPECT_EQ(said.rfind("refused: “" + refused.string() + "”" + c.what, 0), 0u) << said;
    EXPECT_NE(said.find(std::string("请执行：") + c.mend), std::string::npos) << said;
    EXPECT_FALSE(watch.Opened()) << "their file was opened";
    EXPECT_EQ(Mode(shop / c.planted), 0666u);
  }
}

// The seller's own database and journal with loose modes (an older build under umask 002):
// closed to 0600 and said once each; the next start has nothing to say.
TEST_F(SellerDbTest, TheSellersOwnLooseDatabaseAndJournalAreClosedAndSaidOnce) {
  const fs::path shop = Shop(kPrivateSeller, 0700);
  ASSERT_EQ(AsAccount(kPrivateSeller, {}, shop, AddCard), "added");
  const fs::path db = shop / "tidewell2012.db", journal = shop / "tidewell2012.db-journal";
  std::ofstream(journal).close();  // an empty journal, as a crash between writes leaves it
  SetOwner(journal, kPrivateSeller.uid, kPrivateSeller.gid);
  chmod(db.c_str(), 0664);
  chmod(journal.c_str(), 0666);
  AccountProcess first(kPrivateSeller, {}, shop, {AddCard, AddCard});
  EXPECT_EQ(first.Next(), "added");
  EXPECT_EQ(first.Next(), "added");
  EXPECT_EQ(Mode(db), 0600u);
  if (fs::exists(journal)) {
    EXPECT_EQ(Mode(journal), 0600u);
  }
  const std::string log = first.Log();
  const std::string dbClosed =
      "closed " + db.string() + " to other users: it had mode 0664, now 0600";
  EXPECT_NE(log.find(dbClosed), std::string::npos) << log;
  EXPECT_EQ(log.find(dbClosed, log.find(dbClosed) + 1), std::string::npos) << "said twice:\n"
                                                                           << log;
  EXPECT_NE(log.find("closed " + journal.string() + " to other users: it had mode 0666, now 0600"),
            std::string::npos)
      << log;
  AccountProcess second(kPrivateSeller, {}, shop, {AddCard});
  EXPECT_EQ(second.Next(), "added");
  EXPECT_EQ(second.Log().find("closed"), std::string::npos) << second.Log();
}

}  // namespace
