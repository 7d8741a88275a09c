// The shared database handle used from several threads: a transaction is joined only by the
// thread that began it; other threads' statements run on their own connections and wait for
// it; handles stay valid while held, and the open count comes back to 0.
#include "basekit/SqlDB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sqldriver/SQLiteDriver.h"
#include "tests/sqldriver/SqlDbFixture.h"

namespace {

class SqlDBThreadsTest : public SqlDbFixture {
 protected:
  SqlDBThreadsTest() : SqlDbFixture(5000) {}

  static SqlError Insert(const SqlOpPtr& op, const std::string& v) {
    return op->Exec("INSERT INTO t (v) VALUES (?)", {v}).second;
  }
};

TEST_F(SqlDBThreadsTest, OtherThreadGetsThePlainHandleAndItsWriteLandsAfterTheCommit) {
  SqlOpPtr db = Open();
  auto [tx, err] = db->Begin();
  ASSERT_FALSE(err);
  ASSERT_FALSE(Insert(tx, "a1"));

  std::promise<void> opened;
  std::atomic<bool> written{false};
  std::thread other([&] {
    SqlOpPtr handle = Open();
    EXPECT_EQ(handle, db) << "another thread never joins";
    EXPECT_EQ(dynamic_cast<SqlDB&>(*handle).TxLevel(), 0);
    opened.set_value();
    EXPECT_FALSE(Insert(handle, "b"));  // waits for the transaction's lock
    written = true;
    EXPECT_FALSE(handle->Close());
  });
  opened.get_future().wait();
  EXPECT_EQ(SqlOpenCount(), 2);
  EXPECT_EQ(dynamic_cast<SqlDB&>(*db).TxLevel(), 1);
  ASSERT_FALSE(Insert(tx, "a2"));
  EXPECT_FALSE(written) << "the write cannot land while the transaction holds the lock";
  ASSERT_FALSE(tx->Commit());
  other.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY id)"), "a1,a2,b");
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBThreadsTest, OtherThreadsBeginWaitsForTheTransactionOrFailsAfterTheBusyTimeout) {
  SqlOpPtr db = Open(kShortBusyDriver);
  auto [tx, err] = db->Begin();
  ASSERT_FALSE(err);
  ASSERT_FALSE(Insert(tx, "a"));

  // Held past the busy timeout: the other thread's begin fails, nothing else changes.
  std::async(std::launch::async, [&] {
    SqlOpPtr handle = Open();
    auto [otherTx, beginErr] = handle->Begin();
    EXPECT_FALSE(otherTx);
    EXPECT_EQ(beginErr.Message(), "database is locked");
    EXPECT_EQ(dynamic_cast<SqlDB&>(*handle).TxLevel(), 0);
    EXPECT_FALSE(handle->Close());
  }).get();
  EXPECT_EQ(dynamic_cast<SqlDB&>(*db).TxLevel(), 1);

  // Released within it: the begin waits and its transaction follows the first.
  std::promise<void> starting;
  std::thread other([&] {
    SqlOpPtr handle = Open();
    starting.set_value();
    auto [otherTx, beginErr] = handle->Begin();
    ASSERT_FALSE(beginErr) << beginErr.Message();
    EXPECT_NE(otherTx, tx);
    EXPECT_FALSE(Insert(otherTx, "b"));
    EXPECT_FALSE(otherTx->Commit());
    EXPECT_FALSE(handle->Close());
  });
  starting.get_future().wait();
  ASSERT_FALSE(tx->Commit());
  other.join();
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY id)"), "a,b");
  EXPECT_FALSE(db->Close());
}

TEST_F(SqlDBThreadsTest, EndedTransactionUsedFromAnotherThreadCannotEndTheOwnersNextOne) {
  SqlOpPtr db = Open();
  auto [stale, err] = db->Begin();
  ASSERT_FALSE(err);
  ASSERT_FALSE(stale->Commit());
  auto [current, err2] = db->Begin();
  ASSERT_FALSE(err2);
  ASSERT_FALSE(Insert(current, "kept"));
  std::async(std::launch::async, [&] {
    EXPECT_EQ(stale->Rollback().Message(), kSqlTxDone);
    EXPECT_EQ(stale->Commit().Message(), kSqlTxDone);
    EXPECT_EQ(Insert(stale, "stale").Message(), kSqlTxDone);
  }).get();
  EXPECT_EQ(dynamic_cast<SqlDB&>(*db).TxLevel(), 1);
  ASSERT_FALSE(current->Commit());
  EXPECT_EQ(raw_.Text("SELECT group_concat(v) FROM t"), "kept");
  EXPECT_FALSE(db->Close());
}

// Store-like operations from many threads at once: each opens, writes in a transaction with a
// nested operation joining it, reads on the plain handle and closes; the last close of each
// round races the next open.
TEST_F(SqlDBThreadsTest, ConcurrentOperationsKeepEveryRowAndGiveEveryHandleBack) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      for (int r = 0; r < kRounds; ++r) {
        SqlOpPtr db = Open();
        auto [tx, err] = db->Begin();
        ASSERT_FALSE(err) << err.Message();
        EXPECT_FALSE(Insert(tx, std::to_string(n)));
        SqlOpPtr nested = Open();
        EXPECT_EQ(nested, tx);
        EXPECT_FALSE(Insert(nested, std::to_string(n)));
        EXPECT_FALSE(nested->Close());
        EXPECT_FALSE(tx->Commit());
        int64_t mine = 0;
        EXPECT_FALSE(
            db->QueryRow("SELECT count(*) FROM t WHERE v = ?", {std::to_string(n)}).Scan(mine));
        EXPECT_EQ(mine, 2 * (r + 1));
        EXPECT_FALSE(db->Close());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(raw_.Int("SELECT count(*) FROM t"), 2 * kThreads * kRounds);
}

TEST_F(SqlDBThreadsTest, HandleStaysUsableWhileHeldAcrossOtherThreadsCloses) {
  SqlOpPtr held = Open();
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&] {
      for (int r = 0; r < 50; ++r) {
        SqlOpPtr db = Open();
        int64_t one = 0;
        EXPECT_FALSE(db->QueryRow("SELECT 1").Scan(one));
        EXPECT_FALSE(db->Close());
      }
    });
  }
  for (int r = 0; r < 50; ++r) {
    int64_t one = 0;
    EXPECT_FALSE(held->QueryRow("SELECT 1").Scan(one));
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(SqlOpenCount(), 1);
  EXPECT_FALSE(held->Close());
  // A holder that kept the handle past its close gets a clean failure, not a dangling pool.
  EXPECT_EQ(held->Exec("SELECT 1").second.Message(), kSqlPoolClosed);
}

}  // namespace
