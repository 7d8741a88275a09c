// The settings store: reads from memory, saves in order through the background writer,
// restarts, failed saves, and the protection of the credential settings in the file.
#include "store/SystemConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "tests/fakes/StoreFixture.h"
#include "tests/sqldriver/RawDb.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Config() hands out the shared store, while Stored and FileBytes read the file directly, so each
// test can compare what memory reports with what the file really holds.
class SystemConfigTest : public StoreFixture {
 protected:
  static SystemConfig* Config() { return GetSystemConfigInstance(); }

  // The rows stored for a key, as the file holds them.
  static std::vector<std::string> Stored(const std::string& key) {
    std::vector<std::string> values;
    // Every matching row is returned, not just the first, so an ElementsAre check also proves a
    // key was not stored twice; a key never saved gives an empty vector.
    for (const auto& row : Rows(R"(SELECT "value" FROM "sys_config" WHERE "key" = ?)", {key})) {
      values.push_back(std::get<std::string>(row[0].Get()));
    }
    return values;
  }

  static std::string FileBytes() {
    // The whole database file is read as raw bytes, so a clear value is found wherever it lies in
    // the file, not only in the value column; a missing file gives an empty string.
    std::ifstream in(kDbFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Dropping the instance writes whatever is pending (see the test at 623), and the next Config()
  // reads the settings from the file again.
  static void Restart() { ResetStoreForTests(); }
};

TEST_F(SystemConfigTest, NewDatabaseHasTheSeedsAndEveryOtherKeyEmpty) {
  EXPECT_EQ(Config()->Get("check_order_timeout"), "10");
  EXPECT_EQ(Config()->Get("dbVer"), "1");
  for (const char* key : {"ww_sender",
                          "wangwang_send_tool",
                          "wangwang_initiative_enable",
                          "wangwang_retry_timeout",
                          "black_list",
                          "notice_type_email",
                          "notice_type_fetion",
                          "notice_mailto",
                          "email_sender",
                          "notice_store_num",
                          "notice_store_enable",
                          "notice_paid_order",
                          "notice_success_order",
                          "notice_failed_order",
                          "notice_service_stop",
                          "taobao_user",
                          "smtp_user",
                          "smtp_pwd",
                          "comment_enable",
                          "comment_timeout",
                          "comment_msg",
                          "cookies_string",
                          "cookies_string_map"}) {
    EXPECT_EQ(Config()->Get(key), "") << key;
  }
  // Only the two seeds are held; every other key above reads as empty without a row of its own,
  // which is also why the row count at 640 is two.
  EXPECT_EQ(Config()->GetAll().size(), 2u);
}

TEST_F(SystemConfigTest, ChangeIsReadBackAtOnceAndReachesTheFile) {
  Config()->Set("notice_paid_order", "1");
  EXPECT_EQ(Config()->Get("notice_paid_order"), "1");
  // Get sees the new value before anything is written; only after Flush returns is the row sure to
  // be in the file.
  Config()->Flush();
  EXPECT_THAT(Stored("notice_paid_order"), ::testing::ElementsAre("1"));
}

TEST_F(SystemConfigTest, ValuesSurviveARestartAfterAFlush) {
  Config()->Set("ww_sender", "卖家小号");
  // One SetMulti both adds a new key and overwrites a seed, so after the restart the seed reads
  // "30", not "10".
  Config()->SetMulti({{"notice_mailto", "me@example.com"}, {"check_order_timeout", "30"}});
  Config()->Flush();
  Restart();
  EXPECT_EQ(Config()->Get("ww_sender"), "卖家小号");
  EXPECT_EQ(Config()->Get("notice_mailto"), "me@example.com");
  EXPECT_EQ(Config()->Get("check_order_timeout"), "30");
}

TEST_F(SystemConfigTest, PendingSavesAreWrittenWhenTheStoreIsDropped) {
  Config()->Set("comment_msg", "谢谢");
  Restart();  // no Flush: dropping the instance writes what is pending
  EXPECT_EQ(Config()->Get("comment_msg"), "谢谢");
}

TEST_F(SystemConfigTest, QuickSavesOfOneKeyKeepTheLastOne) {
  for (int i = 0; i < 20; ++i) Config()->Set("notice_store_num", std::to_string(i));
  Config()->SetMulti({{"notice_store_num", "last"}});
  Config()->Flush();
  // Twenty quick Sets and a SetMulti of one key leave a single row holding the last value: saving
  // replaces the key's row and never appends another.
  EXPECT_THAT(Stored("notice_store_num"), ::testing::ElementsAre("last"));
  EXPECT_EQ(Config()->Get("notice_store_num"), "last");
}

TEST_F(SystemConfigTest, EmptySetMultiChangesNothing) {
  Config()->SetMulti({});
  Config()->Flush();
  // An empty batch adds no row, so only the two seed rows remain.
  EXPECT_EQ(Rows(R"(SELECT count(*) FROM "sys_config")"),
            (std::vector<std::vector<SqlValue>>{{SqlValue(int64_t{2})}}));
}

TEST_F(SystemConfigTest, GetAllHandsOutACopy) {
  SettingMap before = Config()->GetAll();
  Config()->Set("taobao_user", "shop");
  // GetAll returns a copy: a later Set does not show in it, and writing to the copy at 649 does
  // not reach the store.
  EXPECT_EQ(before.count("taobao_user"), 0u);
  EXPECT_EQ(Config()->GetAll().at("taobao_user"), "shop");
  before["taobao_user"] = "changed in the copy";
  EXPECT_EQ(Config()->Get("taobao_user"), "shop");
  // Writes the pending save so none is left when the test ends.
  Config()->Flush();
}

TEST_F(SystemConfigTest, KeysAreCaseSensitive) {
  Config()->Set("Smtp_User", "a");
  // Keys are matched exactly, so "Smtp_User" is a key of its own and nothing is stored under
  // smtp_user.
  EXPECT_EQ(Config()->Get("smtp_user"), "");
  Config()->Flush();
  EXPECT_TRUE(Stored("smtp_user").empty());
}

TEST_F(SystemConfigTest, CredentialsAreNotReadableInTheFile) {
  const std::string password = "hunter2-very-secret";
  const std::string cookies = R"({"www.taobao.com":"cookie2=abcdef0123456789"})";
  Config()->SetMulti({{"smtp_pwd", password}, {"smtp_user", "12345"}});
  Config()->Set("cookies_string_map", cookies);
  Config()->Flush();

  // For each credential, exactly one row is stored; IsProtected accepts it and it does not contain
  // the clear text.
  for (const auto& [key, clear] :
       {std::pair{"smtp_pwd", password}, {"cookies_string_map", cookies}}) {
    const std::vector<std::string> stored = Stored(key);
    ASSERT_EQ(stored.size(), 1u) << key;
    EXPECT_TRUE(IsProtected(stored[0])) << key;
    EXPECT_THAT(stored[0], Not(HasSubstr(clear))) << key;
  }
  EXPECT_THAT(FileBytes(), Not(HasSubstr(password)));
  // Only the distinctive token of the cookie is searched for in the raw bytes, since the rest of
  // the JSON is ordinary text.
  EXPECT_THAT(FileBytes(), Not(HasSubstr("abcdef0123456789")));
  EXPECT_THAT(Stored("smtp_user"), ::testing::ElementsAre("12345"));  // not a credential

  Restart();
  // After a restart Get gives the clear values back, so the store unprotects them when it loads
  // the file.
  EXPECT_EQ(Config()->Get("smtp_pwd"), password);
  EXPECT_EQ(Config()->Get("cookies_string_map"), cookies);
}

TEST_F(SystemConfigTest, LegacyClearCredentialLoadsUnchangedAndIsProtectedAtItsNextSave) {
  Exec(R"(INSERT INTO "sys_config" ("key", "value") VALUES ('smtp_pwd', 'old-clear-pwd'))");
  EXPECT_EQ(Config()->Get("smtp_pwd"), "old-clear-pwd");
  EXPECT_THAT(Stored("smtp_pwd"), ::testing::ElementsAre("old-clear-pwd"));  // load writes nothing

  // Setting the same value it already holds still causes a save, and this time the save stores it
  // protected.
  Config()->Set("smtp_pwd", "old-clear-pwd");
  Config()->Flush();
  const std::vector<std::string> stored = Stored("smtp_pwd");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(IsProtected(stored[0]));
  EXPECT_EQ(Unprotect(stored[0]), "old-clear-pwd");
}

TEST_F(SystemConfigTest, CredentialUnderAnotherKeyReadsEmptyAndIsTracedByItsKeyOnly) {
  Config()->Set("smtp_pwd", "secret-of-another-account");
  Config()->Flush();
  Restart();
  TempDir otherUser;
  // A fresh key folder with a key of its own stands for another user, who cannot unprotect the
  // value saved above.
  SetDataProtectionKeyFolder(otherUser.Path() / "keys");
  Protect("gives the other user a key of their own");

  ::testing::internal::CaptureStderr();
  // A value that cannot be unprotected reads as empty instead of failing, and only its key is
  // written to the log.
  EXPECT_EQ(Config()->Get("smtp_pwd"), "");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("smtp_pwd"));
  EXPECT_THAT(log, Not(HasSubstr("secret-of-another-account")));
  // A 16-character slice of the stored protected value, taken from offset 8, must not reach the
  // log either, so the log carries neither the clear bytes nor the protected ones.
  EXPECT_THAT(log, Not(HasSubstr(Stored("smtp_pwd")[0].substr(8, 16))));
}

TEST_F(SystemConfigTest, FailedSaveIsTracedAndKeepsTheFileAsItWas) {
  Config()->Set("notice_mailto", "old@example.com");
  Config()->Flush();
  // notice_mailto already has a row, so this INSERT trigger only refuses the save if saving an
  // existing key goes through INSERT, which the expectations below rely on.
  Exec(R"(CREATE TRIGGER refuse BEFORE INSERT ON "sys_config" WHEN NEW."key" = 'notice_mailto')"
       R"( BEGIN SELECT RAISE(ABORT, 'refused'); END)");

  ::testing::internal::CaptureStderr();
  Config()->SetMulti({{"notice_mailto", "new@example.com"}, {"notice_type_email", "1"}});
  EXPECT_FALSE(Config()->Flush()) << "a refused batch is reported, not retried for ever";
  EXPECT_TRUE(Config()->Flush()) << "reported once";
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(log, HasSubstr("notice_mailto"));
  EXPECT_THAT(log, Not(HasSubstr("new@example.com")));
  EXPECT_EQ(Config()->Get("notice_mailto"), "new@example.com");  // memory has the change
  EXPECT_THAT(Stored("notice_mailto"), ::testing::ElementsAre("old@example.com"));
  EXPECT_TRUE(Stored("notice_type_email").empty());  // one batch: all of it or none
}

TEST_F(SystemConfigTest, CredentialThatCannotBeProtectedIsNotStoredInClear) {
  Config()->Set("smtp_pwd", "first");
  Config()->Flush();
  const std::vector<std::string> before = Stored("smtp_pwd");
  TempDir blocked;
  std::ofstream(blocked.Path() / "file").close();
  // A regular file sits where a folder would have to go, so protecting the credential fails.
  SetDataProtectionKeyFolder(blocked.Path() / "file" / "keys");  // no folder can be made there

  ::testing::internal::CaptureStderr();
  Config()->Set("smtp_pwd", "second-password");
  Config()->Flush();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(log, HasSubstr("smtp_pwd"));
  EXPECT_THAT(log, Not(HasSubstr("second-password")));
  // The failed protection leaves the earlier protected row as it was: nothing is written in clear
  // and the row is not removed.
  EXPECT_EQ(Stored("smtp_pwd"), before);
  EXPECT_THAT(FileBytes(), Not(HasSubstr("second-password")));
}

// A save that meets the database locked by another connection for longer than the busy
// timeout waits and is written once the lock goes; the settings read back after a restart.
TEST_F(SystemConfigTest, SaveWhileAnotherConnectionHoldsTheWriteLockIsWrittenLater) {
  RawDb other(kDbFile);
  // BEGIN IMMEDIATE gives the second connection the write lock, and it holds that lock until the
  // COMMIT at 760.
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), 0);
  ::testing::internal::CaptureStderr();
  Config()->SetMulti({{"notice_mailto", "later@example.com"}, {"notice_type_email", "1"}});
  Config()->Set("notice_store_num", "7");
  // Flush returns false when its bound runs out while the save still waits for the lock.
  EXPECT_FALSE(Config()->Flush(std::chrono::milliseconds(6000))) << "held past the timeout";
  ASSERT_EQ(other.Exec("COMMIT"), 0);
  // Once the lock is gone, the waiting saves are written; the long bound leaves room for the
  // writer to get through.
  EXPECT_TRUE(Config()->Flush(std::chrono::milliseconds(20000)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("notice_mailto"));
  EXPECT_THAT(log, Not(HasSubstr("later@example.com"))) << "keys only, never values";

  Restart();
  EXPECT_EQ(Config()->Get("notice_mailto"), "later@example.com");
  EXPECT_EQ(Config()->Get("notice_type_email"), "1");
  EXPECT_EQ(Config()->Get("notice_store_num"), "7");
}

// What a flush of some keys reports depends on those keys only: a refused save of another key
// (a cookie save) does not make the dialog's save look failed, a refused save of one of them
// does, and a save that waits for the database is told apart from both.
TEST_F(SystemConfigTest, AFlushOfSomeKeysReportsOnThoseKeysOnly) {
  // Only saves of cookies_string_map are refused, so other keys in the same test can still be
  // written.
  Exec(
      R"(CREATE TRIGGER refuse BEFORE INSERT ON "sys_config" WHEN NEW."key" = 'cookies_string_map')"
      R"( BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  ::testing::internal::CaptureStderr();
  Config()->Set("cookies_string_map", "{}");
  Config()->SetMulti({{"notice_mailto", "a@example.com"}, {"notice_type_email", "1"}});
  const std::chrono::milliseconds bound(10000);
  // Flush with keys reports on those keys only: Written when their latest save is in the file,
  // Dropped when a save was refused, and Pending when it still waits.
  EXPECT_EQ(Config()->Flush({"notice_mailto", "notice_type_email"}, bound), SettingsSaved::Written);
  EXPECT_EQ(Config()->Flush({"cookies_string_map"}, bound), SettingsSaved::Dropped);
  // One refused key among the keys asked about makes the whole report Dropped.
  EXPECT_EQ(Config()->Flush({"notice_mailto", "cookies_string_map"}, bound),
            SettingsSaved::Dropped);
  // A later save of the refused key that is written counts, not the refusal before it.
  Exec("DROP TRIGGER refuse");
  Config()->Set("cookies_string_map", "{\"a\":\"b\"}");
  // The refusal is forgotten once a later save of the same key is written.
  EXPECT_EQ(Config()->Flush({"cookies_string_map"}, bound), SettingsSaved::Written);

  RawDb other(kDbFile);
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), 0);
  Config()->SetMulti({{"notice_mailto", "later@example.com"}});
  // With the write lock held and a 200 ms bound, the save is reported as still waiting, not as
  // refused.
  EXPECT_EQ(Config()->Flush({"notice_mailto"}, std::chrono::milliseconds(200)),
            SettingsSaved::Pending);
  EXPECT_EQ(Config()->Flush({"notice_type_email"}, std::chrono::milliseconds(0)),
            SettingsSaved::Written)
      << "not changed since it was written";
  ASSERT_EQ(other.Exec("COMMIT"), 0);
  // After the COMMIT, the waiting save of notice_mailto is written within the bound, and the file
  // holds the new value.
  EXPECT_EQ(Config()->Flush({"notice_mailto"}, std::chrono::milliseconds(20000)),
            SettingsSaved::Written);
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(Stored("notice_mailto"), ::testing::ElementsAre("later@example.com"));
}

}  // namespace
