// A transaction that the engine itself ends: a write error or a full disk in the middle of it
// makes SQLite roll the whole transaction back and return the connection to autocommit mode.
// Every later statement of that transaction must then fail instead of running on its own,
// and its commit must fail; nothing of it may be left in the file.
#include <gtest/gtest.h>

#include <string>

#include "basekit/SqlPool.h"
#include "sqldriver/SQLiteDriver.h"
#include "tests/fakes/FaultyVfs.h"
#include "tests/fakes/TempDir.h"

namespace {

class EngineEndedTx : public testing::TestWithParam<FaultKind> {};

int64_t Count(SqlPool& pool, const std::string& sql) {
  int64_t n = -1;
  EXPECT_FALSE(pool.QueryRow(sql).Scan(n));
  return n;
}

TEST_P(EngineEndedTx, LaterStatementsFailAndNothingRunsAlone) {
  InstallFaultyVfs();
  RegisterSqliteDriver();
  TempDir dir;
  auto [pool, openErr] = SqlPool::Open("sqlite3", (dir.Path() / "t.db").string());
  ASSERT_FALSE(openErr);
  ASSERT_FALSE(pool->Exec("create table t (v blob)").second);
  auto [tx, beginErr] = pool->Begin();
  ASSERT_FALSE(beginErr);
  ASSERT_FALSE(tx->Exec("insert into t values ('first')").second);

  // Every write fails from now on, until a statement of the transaction meets one.
  ArmFaultyVfs({.op = FaultOp::Write, .nth = 1, .persistent = true, .kind = GetParam()});
  SqlError failed;
  for (int i = 0; i < 400 && !failed; ++i) {
    failed = tx->Exec("insert into t values (randomblob(8192))").second;
  }
  DisarmFaultyVfs();
  ASSERT_TRUE(failed) << "no write reached the file";

  auto [result, later] = tx->Exec("insert into t values ('alone')");
  ASSERT_TRUE(later);
  EXPECT_EQ(later.Message().rfind(kSqlTxEnded, 0), 0u) << later.Message();
  EXPECT_NE(later.Message().find(failed.Message()), std::string::npos) << later.Message();
  auto [rows, queryErr] = tx->Query("select count(*) from t");
  EXPECT_EQ(queryErr.Message(), later.Message());
  const SqlError commitErr = tx->Commit();
  EXPECT_EQ(commitErr.Message(), later.Message());

  EXPECT_EQ(Count(*pool, "select count(*) from t"), 0);
  // The connection went back clean: the next transaction works as usual.
  auto [next, nextErr] = pool->Begin();
  ASSERT_FALSE(nextErr);
  ASSERT_FALSE(next->Exec("insert into t values ('next')").second);
  ASSERT_FALSE(next->Commit());
  EXPECT_EQ(Count(*pool, "select count(*) from t"), 1);
  EXPECT_FALSE(pool->Close());
}

INSTANTIATE_TEST_SUITE_P(Faults, EngineEndedTx,
                         testing::Values(FaultKind::DiskFull, FaultKind::IoError),
                         [](const testing::TestParamInfo<FaultKind>& info) {
                           return info.param == FaultKind::DiskFull ? "DiskFull" : "IoError";
                         });

}  // namespace
