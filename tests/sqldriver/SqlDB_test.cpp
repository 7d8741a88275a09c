// The shared database handle and its nested transactions on one thread, checked from a second
// raw connection: levels and the single real commit, rollback at any depth, the open count and
// the pool's closing, failing BEGIN and COMMIT, and transaction handles that have ended.
#include "basekit/SqlDB.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "sqldriver/SQLiteDriver.h"
#include "tests/sqldriver/SqlDbFixture.h"

namespace {

class SqlDBTest : public SqlDbFixture {
 protected:
  // 1000 is the raw checker's busy timeout in milliseconds.
  SqlDBTest() : SqlDbFixture(1000) {}
  void SetUp() override {
    SqlDbFixture::SetUp();
    // The baseline is taken after the fixture's SetUp has closed its handle, so any descriptors
    // above it belong to the pool.
    rawFiles_ = OpenFiles();
  }

  // A dynamic_cast to a reference throws std::bad_cast when op is not the plain handle, for
  // example when it is a transaction.
  static SqlDB& Db(const SqlOpPtr& op) { return dynamic_cast<SqlDB&>(*op); }
  static SqlOpPtr Begin(const SqlOpPtr& op) {
    // An error is only reported here, and tx is returned either way.
    auto [tx, err] = op->Begin();
    EXPECT_FALSE(err) << err.Message();
    return tx;
  }
  static void Insert(const SqlOpPtr& op, const std::string& v) {
    auto [res, err] = op->Exec("INSERT INTO t (v) VALUES (?)", {v});
    EXPECT_FALSE(err) << err.Message();
  }
  // raw_ is a separate connection, so it counts only committed rows.
  int64_t Committed() { return raw_.Int("SELECT count(*) FROM t"); }
  // File descriptors of this process open on the database file, the raw checker's included.
  int OpenFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // The error_code overload does not throw. An entry that cannot be read gives an empty path
      // and is simply not counted.
      if (std::filesystem::read_symlink(entry.path(), ec) == path_) ++n;
    }
    return n;
  }

  int rawFiles_ = 0;
};

TEST_F(SqlDBTest, CommitStoresRowsAndLastCloseReleasesThePool) {
  SqlOpPtr db = Open();
  EXPECT_EQ(SqlOpenCount(), 1);
  SqlOpPtr tx = Begin(db);
  EXPECT_NE(dynamic_cast<SqlTx*>(tx.get()), nullptr);
  Insert(tx, "a");
  Insert(tx, "b");
  EXPECT_EQ(Committed(), 0);
  EXPECT_FALSE(tx->Commit());
  EXPECT_EQ(Committed(), 2);
  EXPECT_GT(OpenFiles(), rawFiles_);
  EXPECT_FALSE(db->Close());
  // Closing the only holder drops the count to 0 and closes the pool. After that the old handle
  // returns kSqlPoolClosed for every call.
  EXPECT_EQ(SqlOpenCount(), 0);
  EXPECT_EQ(OpenFiles(), rawFiles_) << "the last close releases the file";
  EXPECT_EQ(db->Exec("SELECT 1").second.Message(), kSqlPoolClosed);
  EXPECT_EQ(db->Close().Message(), kSqlPoolClosed) << "a late close changes nothing";

  SqlOpPtr again = Open();
  EXPECT_NE(again, db) << "a new handle with a new pool";
  EXPECT_FALSE(again->Exec("SELECT 1").second);
  EXPECT_FALSE(again->Close());
}

TEST_F(SqlDBTest, FurtherOpensShareTheHandleWhateverTheNames) {
  SqlOpPtr first = Open();
  // Later opens are not checked against the first one's driver or path. While the handle is open,
  // each open returns it and raises the count, here to 3.
  SqlOpPtr second = Open("another driver");
  auto [third, err] = OpenDatabase("sqlite3", "elsewhere.db");
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
  EXPECT_EQ(SqlOpenCount(), 3);
  EXPECT_FALSE(second->Close());
  EXPECT_FALSE(third->Close());
  EXPECT_EQ(SqlOpenCount(), 1);
  EXPECT_FALSE(first->Exec("SELECT 1").second) << "the pool stays open for the last holder";
  EXPECT_FALSE(first->Close());
}

TEST_F(SqlDBTest, UnknownDriverInstallsNothing) {
  // A failed open leaves the count at 0, which TearDown's check needs.
  auto [db, err] = OpenDatabase("mysql", path_);
  EXPECT_FALSE(db);
  EXPECT_EQ(err.Message(), "sql: unknown driver \"mysql\" (forgotten import?)");
  EXPECT_EQ(SqlOpenCount(), 0);
}

TEST_F(SqlDBTest, CommitAndRollbackOnThePlainHandleAreRefused) {
  SqlOpPtr db = Open();
  // Both calls return the same fixed refusal text and leave the handle open and the count
  // unchanged.
  EXPECT_EQ(db->Commit().Message(), "不支持的方法！");
  EXPECT_EQ(db->Rollback().Message(), "不支持的方法！");
  EXPECT_EQ(SqlOpenCount(), 1);
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, NestedOperationsRaiseTheLevelAndOnlyTheOutermostCommits) {
  SqlOpPtr db = Open();
  SqlOpPtr tx = Begin(db);
  Insert(tx, "outer");
  // Trace: Begin sets the level to 1, Open on this thread raises it to 2, and Begin on the joined
  // handle raises it to 3. Commit lowers it to 2 and Close lowers it to 1. Nothing is committed
  // until the level reaches 0.
  EXPECT_EQ(Db(db).TxLevel(), 1);

  // An operation called inside: it opens, begins, writes, commits and closes.
  SqlOpPtr inner = Open();
  EXPECT_EQ(inner, tx) << "opening joins the thread's transaction";
  EXPECT_EQ(SqlOpenCount(), 1) << "joiners are not counted";
  EXPECT_EQ(Db(db).TxLevel(), 2);
  SqlOpPtr innerTx = Begin(inner);
  EXPECT_EQ(innerTx, tx);
  EXPECT_EQ(Db(db).TxLevel(), 3);
  Insert(innerTx, "inner");
  EXPECT_FALSE(innerTx->Commit());
  EXPECT_EQ(Db(db).TxLevel(), 2);
  EXPECT_FALSE(inner->Close());
  EXPECT_EQ(Db(db).TxLevel(), 1);
  EXPECT_EQ(Committed(), 0) << "nothing reaches the file before the outer commit";

  SqlOpPtr again = Begin(db);  // Begin on the plain handle joins too
  EXPECT_EQ(again, tx);
  // This join's Commit brings the level back from 2 to 1, so the file still holds nothing.
  EXPECT_FALSE(again->Commit());
  EXPECT_EQ(Committed(), 0);

  // The level goes from 1 to 0, and only now does the single real commit store both rows.
  EXPECT_FALSE(tx->Commit());
  EXPECT_EQ(Db(db).TxLevel(), 0);
  EXPECT_EQ(Committed(), 2);
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, RollbackAtDepthEndsTheWholeTransaction) {
  SqlOpPtr db = Open();
  SqlOpPtr tx = Begin(db);
  Insert(tx, "outer");
  SqlOpPtr joined = Open();
  SqlOpPtr deep = Begin(joined);
  Insert(deep, "deep");
  EXPECT_EQ(Db(db).TxLevel(), 3);
  // A rollback at any depth rolls back the engine transaction at once and drops the level to 0 in
  // one step.
  EXPECT_FALSE(deep->Rollback());
  EXPECT_EQ(Db(db).TxLevel(), 0);

  // The other holders of the ended transaction.
  EXPECT_EQ(tx->Exec("INSERT INTO t (v) VALUES ('late')").second.Message(), kSqlTxDone);
  // Closing a joined handle after the rollback reports kSqlTxDone, and the level stays at 0
  // instead of going below it.
  EXPECT_EQ(joined->Close().Message(), kSqlTxDone);
  EXPECT_EQ(tx->Commit().Message(), kSqlTxDone) << "a lost write is never reported as success";
  EXPECT_EQ(Db(db).TxLevel(), 0);
  EXPECT_EQ(Committed(), 0);

  // A Begin after the end creates a new transaction object rather than reviving tx.
  SqlOpPtr fresh = Begin(db);
  EXPECT_NE(fresh, tx);
  Insert(fresh, "fresh");
  EXPECT_FALSE(fresh->Commit());
  // Only "fresh" is stored, because "outer" and "deep" were rolled back.
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM t"), "fresh");
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, EndedTransactionNeverTouchesALaterOne) {
  SqlOpPtr db = Open();
  SqlOpPtr stale = Begin(db);
  Insert(stale, "first");
  EXPECT_FALSE(stale->Commit());

  SqlOpPtr current = Begin(db);
  Insert(current, "second");
  // Every call on the ended handle returns kSqlTxDone even though this thread now has a
  // transaction at level 1. A stale handle is bound to its own transaction, not to whatever the
  // thread is running now.
  EXPECT_EQ(stale->Begin().second.Message(), kSqlTxDone);
  EXPECT_EQ(stale->Commit().Message(), kSqlTxDone);
  EXPECT_EQ(stale->Close().Message(), kSqlTxDone);
  EXPECT_EQ(stale->Exec("INSERT INTO t (v) VALUES ('stale')").second.Message(), kSqlTxDone);
  EXPECT_EQ(stale->Query("SELECT v FROM t").second.Message(), kSqlTxDone);
  std::string v;
  EXPECT_EQ(stale->QueryRow("SELECT v FROM t").Scan(v).Message(), kSqlTxDone);
  EXPECT_EQ(Db(db).TxLevel(), 1);
  EXPECT_EQ(Committed(), 1) << "the later transaction is neither committed nor ended";
  // The stale Rollback does not end current either, so the Commit below stores "second".
  EXPECT_EQ(stale->Rollback().Message(), kSqlTxDone);
  EXPECT_FALSE(current->Commit());
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM t"), "first,second");
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, CursorOfATransactionIsClosedWhenItEnds) {
  SqlOpPtr db = Open();
  SqlOpPtr tx = Begin(db);
  Insert(tx, "a");
  Insert(tx, "b");
  auto [rows, err] = tx->Query("SELECT v FROM t ORDER BY id");
  ASSERT_FALSE(err);
  ASSERT_TRUE(rows.Next());
  std::string v;
  EXPECT_FALSE(rows.Scan(v));
  EXPECT_EQ(v, "a");
  EXPECT_FALSE(tx->Commit()) << "an open cursor does not hold up the commit";
  // The commit closed the cursor: Next is false and Err gives kSqlTxDone.
  EXPECT_FALSE(rows.Next());
  EXPECT_EQ(rows.Err().Message(), kSqlTxDone);
  EXPECT_EQ(Committed(), 2);
  EXPECT_FALSE(db->Exec("INSERT INTO t (v) VALUES ('c')").second) << "the connection is clean";
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, CursorKeepsItsConnectionAfterTheLastClose) {
  SqlOpPtr db = Open();
  Insert(db, "a");
  Insert(db, "b");
  auto [rows, err] = db->Query("SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(rows.Next());
  EXPECT_FALSE(db->Close());
  // The last close shuts the idle connections, but the cursor's connection stays open until rows
  // is closed.
  EXPECT_EQ(OpenFiles(), rawFiles_ + 1) << "only the cursor's connection is left";
  ASSERT_TRUE(rows.Next());
  std::string v;
  EXPECT_FALSE(rows.Scan(v));
  EXPECT_EQ(v, "b");
  EXPECT_FALSE(rows.Close());
  EXPECT_EQ(OpenFiles(), rawFiles_);
}

TEST_F(SqlDBTest, FailingBeginLeavesTheLevelAndTheNextBeginTriesAgain) {
  SqlOpPtr db = Open(kShortBusyDriver);
  ASSERT_EQ(raw_.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  auto [tx, err] = db->Begin();
  // With the raw connection holding the write lock, Begin fails with busy code 5 and returns no
  // transaction. The level stays at 0.
  EXPECT_FALSE(tx);
  EXPECT_EQ(err.Code(), 5);
  EXPECT_EQ(err.Message(), "database is locked");
  EXPECT_EQ(Db(db).TxLevel(), 0);
  SqlOpPtr again = Open();
  EXPECT_EQ(again, db) << "no transaction was recorded to join";
  EXPECT_FALSE(again->Close());

  // Once the raw lock is released, the next Begin succeeds. No state from the failed attempt gets
  // in its way.
  ASSERT_EQ(raw_.Exec("COMMIT"), SQLITE_OK);
  SqlOpPtr retry = Begin(db);
  Insert(retry, "a");
  EXPECT_FALSE(retry->Commit());
  EXPECT_EQ(Committed(), 1);
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, FailingCommitIsReportedAndRollsTheConnectionBack) {
  SqlOpPtr db = Open(kShortBusyDriver);
  ASSERT_FALSE(db->Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)").second);
  ASSERT_FALSE(db->Exec("CREATE TABLE child (p INTEGER REFERENCES parent (id) "
                        "DEFERRABLE INITIALLY DEFERRED)")
                   .second);
  SqlOpPtr tx = Begin(db);
  Insert(tx, "lost");
  ASSERT_FALSE(tx->Exec("INSERT INTO child VALUES (42)").second);  // checked at the commit
  // The child row refers to parent 42, which does not exist, and the deferred check fails at
  // commit with constraint code 19.
  SqlError err = tx->Commit();
  EXPECT_EQ(err.Code(), 19);
  EXPECT_EQ(err.Message(), "constraint failed");
  EXPECT_EQ(Db(db).TxLevel(), 0) << "the failed transaction is forgotten all the same";

  // Whatever connection serves next starts clean: nothing of the failed work survives.
  for (int i = 0; i < 3; ++i) Insert(db, "after");
  SqlOpPtr next = Begin(db);
  Insert(next, "next");
  EXPECT_FALSE(next->Commit());
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM t"), "after,after,after,next");
  // The child table is empty, because the deferred insert was rolled back along with the failed
  // transaction.
  EXPECT_EQ(raw_.Int("SELECT count(*) FROM child"), 0);
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBTest, CommitBlockedByAReaderFailsAndLeavesNothing) {
  SqlOpPtr db = Open(kShortBusyDriver);
  Insert(db, "a");
  Insert(db, "b");
  SqlOpPtr tx = Begin(db);
  Insert(tx, "blocked");
  // A reader in the middle of its rows holds a shared lock that the commit must wait out.
  sqlite3_stmt* reading = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw_.Handle(), "SELECT v FROM t", -1, &reading, nullptr), SQLITE_OK);
  // Stepping once leaves the reader partway through its result, so its shared lock stays in place.
  ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
  SqlError err = tx->Commit();
  EXPECT_EQ(err.Message(), "database is locked");
  // Finalizing the statement releases the reader's shared lock.
  sqlite3_finalize(reading);
  // Only "a" and "b" are stored, because the blocked row was discarded. The following insert of
  // "c" works, which gives "a,b,c".
  EXPECT_EQ(Committed(), 2);
  Insert(db, "c");
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM t"), "a,b,c");
  EXPECT_FALSE(db->Close());
}

}  // namespace
