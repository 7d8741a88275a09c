// The SQLite driver under the generic SQL layer, on a real database file in a temporary
// folder: opening, binding, column mapping, results, errors and statement lifetimes.
#include "sqldriver/SQLiteDriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "basekit/BusyWait.h"
#include "basekit/SqlPool.h"
#include "sqldriver/ErrNo.h"
#include "sqldriver/SQLiteStmt.h"
#include "tests/fakes/TempDir.h"
#include "tests/sqldriver/RawDb.h"

namespace {

// Each test gets its own temporary folder and pool. The pool is opened in SetUp on a file path
// that does not exist yet, and pool_ is closed in TearDown.
class SQLiteDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration runs again in every test's SetUp. The registry test below shows that a repeated
    // call is harmless.
    RegisterSqliteDriver();
    // Opening reports failure through the returned error rather than by throwing. ASSERT_FALSE
    // then returns from SetUp.
    auto [pool, err] = SqlPool::Open("sqlite3", path_);
    ASSERT_FALSE(err) << err.Message();
    pool_ = pool;
  }
  void TearDown() override { pool_->Close(); }

  // Runs a statement that must succeed.
  SqlResult MustExec(const std::string& sql, const SqlArgs& args = {}) {
    // A non-fatal EXPECT lets table-driven loops go on past one failing statement. The result is
    // returned either way.
    auto [res, err] = pool_->Exec(sql, args);
    EXPECT_FALSE(err) << sql << ": " << err.Message();
    return res;
  }

  // Declared before path_ because members are initialized in declaration order, and path_ is built
  // from this folder's path.
  TempDir dir_;
  const std::string path_ = (dir_.Path() / "tidewell2012.db").string();
  std::shared_ptr<SqlPool> pool_;
};

TEST_F(SQLiteDriverTest, FileIsCreatedAtTheFirstStatementForItsOwnerOnly) {
  EXPECT_FALSE(std::filesystem::exists(path_)) << "opening the pool touches no file";
  MustExec("CREATE TABLE t (a INTEGER)");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the permission bits are compared. Masking with 0777 drops the file-type bits, and 0600 is
  // read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  MustExec("INSERT INTO t VALUES (1)");
  struct stat journal {};
  // A nonzero result from stat means no rollback journal file is left once the insert has
  // finished.
  EXPECT_NE(stat((path_ + "-journal").c_str(), &journal), 0) << "no journal left behind";
}

TEST_F(SQLiteDriverTest, ArgumentsBindByKind) {
  MustExec("CREATE TABLE t (v)");  // no affinity: the bound storage class is kept
  // Each case binds one argument and reads it back through the raw connection, so typeof and quote
  // show what the engine stored, not what the driver would map it to on reading.
  struct Case {
    SqlValue arg;
    const char* type;
    const char* quoted;
  } const cases[] = {
      {nullptr, "null", "NULL"},
      {int32_t{-2147483647 - 1}, "integer", "-2147483648"},
      {int64_t{9007199254740993}, "integer", "9007199254740993"},
      {uint8_t{255}, "integer", "255"},
      {int16_t{-5}, "integer", "-5"},
      {uint32_t{4294967295u}, "integer", "4294967295"},
      {true, "integer", "1"},
      {false, "integer", "0"},
      {2.5, "real", "2.5"},
      {0.25f, "real", "0.25"},
      {"", "text", "''"},
      {"it's", "text", "'it''s'"},
      {SqlBytes{}, "null", "NULL"},
      {SqlBytes{0x00, 0xff}, "blob", "X'00FF'"},
      {SqlTime{1390458931, 500000000}, "text", "'2014-01-23 06:35:31.5'"},
      {SqlTime{1390458931, 0}, "text", "'2014-01-23 06:35:31'"},
  };
  // A second connection, with a busy timeout of 0, inspects the rows the pool has committed.
  RawDb raw(path_);
  // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so its exact quote shows a
  // 64-bit integer bind. Booleans store 1 and 0. An empty SqlBytes stores NULL while an empty
  // string stores text. A SqlTime is stored as text, with a zero fraction dropped and 500000000 ns
  // written as ".5".
  for (const auto& c : cases) {
    // Clearing the table first leaves exactly one row, so the single-row queries read only this
    // case.
    MustExec("DELETE FROM t");
    MustExec("INSERT INTO t VALUES (?)", {c.arg});
    EXPECT_EQ(raw.Text("SELECT typeof(v) FROM t"), c.type) << c.quoted;
    EXPECT_EQ(raw.Text("SELECT quote(v) FROM t"), c.quoted);
  }
}

TEST_F(SQLiteDriverTest, ColumnsMapByStorageClassAndDeclaredType) {
  // The declared type and the storage class together decide the mapping. Column n has no declared
  // type, so only its stored class counts.
  MustExec(
      "CREATE TABLE t (i INTEGER, b BOOLEAN, d DATETIME, s TIMESTAMP, r REAL, x TEXT, o BLOB, n)");
  // In b, 2 and 1 read as true and 0 and -1 as false, while text stays text. In d or s an integer
  // is taken as Unix seconds. Text may use a space or T, may omit seconds, and may carry up to
  // nine fraction digits. Omitting ":31" gives 1390458900, 31 s less. A date alone gives
  // 1390435200, 23731 s (6 h 35 min 31 s) less. An impossible day, a trailing Z or a word give the
  // empty SqlTime{}, not an error.
  struct Case {
    const char* column;
    const char* literal;
    SqlValue want;
  } const cases[] = {
      {"i", "7", int64_t{7}},
      {"i", "NULL", nullptr},
      {"b", "2", true},
      {"b", "1", true},
      {"b", "0", false},
      {"b", "-1", false},
      {"b", "'yes'", "yes"},
      {"d", "1390458931", SqlTime{1390458931, 0}},
      {"s", "0", SqlTime{0, 0}},
      {"d", "'2014-01-23 06:35:31.5'", SqlTime{1390458931, 500000000}},
      {"d", "'2014-01-23T06:35:31.123456789'", SqlTime{1390458931, 123456789}},
      {"d", "'2014-01-23 06:35:31'", SqlTime{1390458931, 0}},
      {"d", "'2014-01-23T06:35:31'", SqlTime{1390458931, 0}},
      {"d", "'2014-01-23 06:35'", SqlTime{1390458900, 0}},
      {"d", "'2014-01-23T06:35'", SqlTime{1390458900, 0}},
      {"s", "'2014-01-23'", SqlTime{1390435200, 0}},
      {"d", "'2014-02-30'", SqlTime{}},
      {"d", "'2014-01-23 06:35:31Z'", SqlTime{}},
      {"d", "'yesterday'", SqlTime{}},
      {"d", "1.5", 1.5},
      {"r", "1.5", 1.5},
      {"x", "'abc'", "abc"},
      {"x", "''", ""},
      {"x", "'a' || char(0) || 'b'", std::string("a\0b", 3)},
      {"o", "X'0001'", SqlBytes{0, 1}},
      {"o", "X''", nullptr},
      {"n", "NULL", nullptr},
      {"n", "12", int64_t{12}},
  };
  // The text case built with char(0) must come back with all 3 bytes, so its length comes from the
  // column and not from a terminator. An empty blob reads back as NULL.
  for (const auto& c : cases) {
    MustExec("DELETE FROM t");
    MustExec(std::string("INSERT INTO t (") + c.column + ") VALUES (" + c.literal + ")");
    SqlValue got;
    // Scanning into SqlValue accepts any kind, so the comparison checks the kind the driver chose
    // as well as the value.
    SqlError err = pool_->QueryRow(std::string("SELECT ") + c.column + " FROM t").Scan(got);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(got, c.want) << c.column << " = " << c.literal;
  }
}

TEST_F(SQLiteDriverTest, ResultKeepsRowIdsIn64BitsAndCountsChanges) {
  MustExec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  // 2147483647 is the largest 32-bit signed value and 4294967296 is 2^32, one past the largest
  // unsigned 32-bit value.
  for (int64_t id : {int64_t{2147483647}, int64_t{4294967296}}) {
    MustExec("INSERT INTO t (id, v) VALUES (?, 'x')", {id});
    // Without an explicit id the engine takes the largest rowid plus one. LastInsertId must
    // therefore be 2147483648 and then 4294967297, and a 32-bit result would cut off both.
    EXPECT_EQ(MustExec("INSERT INTO t (v) VALUES ('y')").LastInsertId, id + 1);
  }
  SqlResult res = MustExec("UPDATE t SET v = 'z'");
  // Two explicit and two implicit inserts leave four rows, and the UPDATE without a WHERE clause
  // matches all of them.
  EXPECT_EQ(res.RowsAffected, 4);
}

TEST_F(SQLiteDriverTest, OnlyTheFirstStatementOfATextRuns) {
  // The pool reports success although the text holds two statements. The raw checks show that only
  // t exists.
  MustExec("CREATE TABLE t (a INTEGER); CREATE TABLE u (a INTEGER)");
  RawDb raw(path_);
  EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE name = 't'"), 1);
  EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE name = 'u'"), 0);
}

TEST_F(SQLiteDriverTest, FailuresCarryTheEnginesMessageForTheCode) {
  MustExec("CREATE TABLE t (a INTEGER NOT NULL UNIQUE)");
  MustExec("INSERT INTO t VALUES (1)");
  // Engine failures carry SQLite's result code (19 for a constraint, 1 for a generic error) and
  // the engine's fixed text for that code, not a detailed message. Argument-count mismatches are
  // caught before the engine and carry code 0.
  struct Case {
    const char* sql;
    SqlArgs args;
    int32_t code;
    const char* message;
  } const cases[] = {
      {"INSERT INTO t VALUES (?)", {1}, 19, "constraint failed"},
      {"INSERT INTO t VALUES (NULL)", {}, 19, "constraint failed"},
      {"SELEKT 1", {}, 1, "SQL logic error"},
      {"SELECT * FROM missing", {}, 1, "SQL logic error"},
      {"INSERT INTO t VALUES (?)", {}, 0, "sql: expected 1 arguments, got 0"},
      {"INSERT INTO t VALUES (?)", {1, 2}, 0, "sql: expected 1 arguments, got 2"},
  };
  for (const auto& c : cases) {
    auto [res, err] = pool_->Exec(c.sql, c.args);
    EXPECT_TRUE(err) << c.sql;
    EXPECT_EQ(err.Code(), c.code) << c.sql;
    EXPECT_EQ(err.Message(), c.message) << c.sql;
  }
  // A failed query still gives a rows object, and Next on it simply returns false.
  auto [rows, err] = pool_->Query("SELECT * FROM missing");
  EXPECT_EQ(err.Message(), "SQL logic error");
  EXPECT_FALSE(rows.Next());
}

TEST_F(SQLiteDriverTest, ErrNoTexts) {
  struct Case {
    int32_t code;
    const char* text;
  } const cases[] = {
      {5, "database is locked"}, {14, "unable to open database file"}, {19, "constraint failed"}};
  // ErrNo gives the same text through Error(), and through what() once it is turned into a
  // SqlError, which keeps the code.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrNo(c.code).Error(), c.text);
    SqlError err = ErrNo(c.code);
    EXPECT_EQ(err.Code(), c.code);
    EXPECT_STREQ(err.what(), c.text);
  }
  // Only the ends of the list are checked: its first entry has code 1 and its last has code 28.
  const auto& all = SqliteErrNos();
  EXPECT_EQ(all.front().Code(), 1);
  EXPECT_EQ(all.back().Code(), 28);
}

TEST_F(SQLiteDriverTest, OpenFailureIsTheEnginesError) {
  // Open succeeds even though the folder "no" is missing, because the pool touches no file until
  // the first statement.
  auto [pool, openErr] = SqlPool::Open("sqlite3", (dir_.Path() / "no" / "such.db").string());
  ASSERT_FALSE(openErr);
  auto [res, err] = pool->Exec("SELECT 1");
  // 14 is SQLite's cannot-open code, reported by the first Exec.
  EXPECT_EQ(err.Code(), 14);
  EXPECT_EQ(err.Message(), "unable to open database file");
  // This pool must be closed here, because TearDown closes only pool_.
  pool->Close();
}

TEST_F(SQLiteDriverTest, ExtensionThatCannotLoadFailsTheOpen) {
  // Using the driver directly, without a pool, makes the failure show up in Open itself.
  SQLiteDriver driver;
  // No library exists at this path, so loading fails. Open then returns no connection and code 1.
  driver.Extensions = {(dir_.Path() / "missing_extension").string()};
  auto [conn, err] = driver.Open(path_);
  EXPECT_FALSE(conn);
  EXPECT_EQ(err.Code(), 1);
}

TEST_F(SQLiteDriverTest, ConnectHookFailureFailsTheOpen) {
  SQLiteDriver driver;
  // The hook runs on the new connection inside Open. Its error is passed on unchanged, and no
  // connection is returned.
  driver.ConnectHook = [](SQLiteConn&) { return SqlError("hook refused"); };
  auto [conn, err] = driver.Open(path_);
  EXPECT_FALSE(conn);
  EXPECT_EQ(err.Message(), "hook refused");
}

TEST_F(SQLiteDriverTest, StatementCloseTwiceAndAfterItsConnection) {
  SQLiteDriver driver;
  auto [conn, err] = driver.Open(path_);
  ASSERT_FALSE(err);
  auto [first, e1] = conn->Prepare("SELECT 1");
  ASSERT_FALSE(e1);
  EXPECT_FALSE(first->Close());
  EXPECT_FALSE(first->Close()) << "a second close reports nothing";

  // Prepare compiles only the first statement. Rest gives the remaining text with the semicolon
  // and the surrounding spaces removed.
  auto [second, e2] = conn->Prepare("SELECT 1 ; SELECT 2 ");
  ASSERT_FALSE(e2);
  EXPECT_EQ(static_cast<SQLiteStmt*>(second.get())->Rest(), "SELECT 2");
  // The connection closes without error even though second is still open. Closing second
  // afterwards reports the fixed message instead of touching the freed connection.
  EXPECT_FALSE(conn->Close());
  EXPECT_EQ(second->Close().Message(), "sqlite statement with already closed database connection");
}

TEST_F(SQLiteDriverTest, RowsScanAndReportTheirErrors) {
  MustExec("CREATE TABLE t (id INTEGER, name TEXT)");
  MustExec("INSERT INTO t VALUES (1, 'a'), (2, NULL)");
  auto [rows, err] = pool_->Query("SELECT id, name FROM t ORDER BY id");
  ASSERT_FALSE(err);
  // Column names are available before the first Next.
  EXPECT_EQ(rows.Columns(), (std::vector<std::string>{"id", "name"}));
  int64_t id = 0;
  std::string name;
  EXPECT_EQ(rows.Scan(id, name).Message(), "sql: Scan called without calling Next");
  ASSERT_TRUE(rows.Next());
  EXPECT_FALSE(rows.Scan(id, name));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "a");
  // The number of destinations must equal the number of columns, here 1 against 2.
  EXPECT_EQ(rows.Scan(id).Message(), "sql: expected 2 destination arguments in Scan, not 1");
  ASSERT_TRUE(rows.Next());
  // The second row's name is NULL, which a std::string destination cannot take. The message names
  // the column's index and name.
  EXPECT_EQ(rows.Scan(id, name).Message(),
            "sql: Scan error on column index 1, name \"name\": converting NULL to text is "
            "unsupported");
  // Running past the last row closes the rows, and Err stays empty because a normal end is not an
  // error. Later Scans report that the rows are closed, while Close still succeeds.
  EXPECT_FALSE(rows.Next());
  EXPECT_FALSE(rows.Err());
  EXPECT_EQ(rows.Scan(id, name).Message(), "sql: Rows are closed");
  EXPECT_FALSE(rows.Close());
}

TEST_F(SQLiteDriverTest, QueryRowTellsNoRowFromAFailure) {
  MustExec("CREATE TABLE t (a INTEGER)");
  int64_t a = 5;
  // An empty result gives the no-row error, which IsNoRow tells apart, and a keeps its earlier
  // value of 5.
  SqlError none = pool_->QueryRow("SELECT a FROM t").Scan(a);
  EXPECT_TRUE(none.IsNoRow());
  EXPECT_EQ(none.Message(), "sql: no rows in result set");
  EXPECT_EQ(a, 5);
  // The unknown column b makes the query itself fail, and that error is not a no-row error.
  SqlError failed = pool_->QueryRow("SELECT b FROM t").Scan(a);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(failed.IsNoRow());
  MustExec("INSERT INTO t VALUES (3), (4)");
  // With two rows, QueryRow takes the first (3) and drops the rest without error.
  EXPECT_FALSE(pool_->QueryRow("SELECT a FROM t ORDER BY a").Scan(a));
  EXPECT_EQ(a, 3);
}

// An open cursor keeps its connection out of the pool. Idle is 0 while rows is open, so the next
// Exec opens a second connection, and closing rows returns both to idle.
TEST_F(SQLiteDriverTest, CursorHoldsItsConnectionUntilClosed) {
  MustExec("CREATE TABLE t (a INTEGER)");
  MustExec("INSERT INTO t VALUES (1), (2)");
  auto [rows, err] = pool_->Query("SELECT a FROM t");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(pool_->Stats().Idle, 0);
  MustExec("SELECT 1");  // on a second connection
  EXPECT_EQ(pool_->Stats().OpenConnections, 2);
  EXPECT_FALSE(rows.Close());
  EXPECT_EQ(pool_->Stats().Idle, 2);
  EXPECT_FALSE(rows.Next()) << "closed";
}

TEST_F(SQLiteDriverTest, PoolCloseClosesIdleAtOnceAndBusyOnRelease) {
  MustExec("CREATE TABLE t (a INTEGER)");
  MustExec("INSERT INTO t VALUES (1), (2)");
  auto [rows, err] = pool_->Query("SELECT a FROM t");
  ASSERT_TRUE(rows.Next());
  MustExec("SELECT 1");
  EXPECT_EQ(pool_->Stats().OpenConnections, 2);
  // Close succeeds while a cursor is open. The idle connection closes at once, and the busy one
  // closes only when rows gives it back.
  EXPECT_FALSE(pool_->Close());
  EXPECT_EQ(pool_->Stats().OpenConnections, 1) << "the idle one is closed at once";
  ASSERT_TRUE(rows.Next()) << "the cursor still has its connection";
  rows.Close();
  EXPECT_EQ(pool_->Stats().OpenConnections, 0);
  auto [res, closed] = pool_->Exec("SELECT 1");
  EXPECT_EQ(closed.Message(), kSqlPoolClosed);
}

TEST_F(SQLiteDriverTest, WriteAgainstAHeldWriteLockFailsAfterTheBusyTimeout) {
  MustExec("CREATE TABLE t (a INTEGER)");
  RawDb holder(path_);
  // BEGIN IMMEDIATE takes the write lock on the raw connection and keeps it until ROLLBACK.
  ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  auto [res, err] = pool_->Exec("INSERT INTO t VALUES (1)");  // waits about 5 s
  // 5 is SQLite's busy code, reported once the pool's wait runs out.
  EXPECT_EQ(err.Code(), 5);
  EXPECT_EQ(err.Message(), "database is locked");
  // After the rollback the same insert succeeds, so the failed attempt left nothing behind that
  // blocks.
  holder.Exec("ROLLBACK");
  MustExec("INSERT INTO t VALUES (1)");
}

// The busy wait lasts while the lock does, and ends at once on a thread that cancels its busy
// waits: before the wait (the start's first try) and during it (a stop of the service).
TEST_F(SQLiteDriverTest, ABusyWaitEndsWithTheLockOrAtOnceWhenTheThreadCancelsIt) {
  MustExec("CREATE TABLE t (a INTEGER)");
  auto holder = std::make_unique<RawDb>(path_);
  ASSERT_EQ(holder->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  // Because the flag starts set, the first busy try gives up without waiting and returns code 5.
  std::atomic<bool> cancelled{true};
  {
    // The scope ties the flag to this thread's busy waits only for as long as the scope lives.
    BusyWaitCancelScope scope(&cancelled);
    EXPECT_EQ(pool_->Exec("INSERT INTO t VALUES (1)").second.Code(), 5);
  }
  cancelled = false;
  std::atomic<bool> waiting{false};
  SqlError cut;
  std::thread stopped([&] {
    BusyWaitCancelScope scope(&cancelled);
    // waiting is set just before the Exec, so the cancel below may land before or during that
    // wait. Either way the wait ends with code 5.
    waiting = true;
    cut = pool_->Exec("INSERT INTO t VALUES (2)").second;
  });
  while (!waiting) std::this_thread::yield();
  cancelled = true;  // the lock is still held when the wait ends
  stopped.join();
  EXPECT_EQ(cut.Code(), 5);
  std::thread letsGo([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder->Exec("ROLLBACK");
  });
  MustExec("INSERT INTO t VALUES (3)");  // waits for the lock's end
  letsGo.join();
  std::string rows;
  EXPECT_FALSE(pool_->QueryRow("SELECT group_concat(a) FROM t").Scan(rows));
  // Only 3 is stored, because both cancelled inserts wrote nothing.
  EXPECT_EQ(rows, "3");
}

TEST(SqlDriverRegistry, SqliteRegistersOnceByName) {
  RegisterSqliteDriver();
  RegisterSqliteDriver();
  // Repeated RegisterSqliteDriver calls leave one entry, but registering another driver directly
  // under the taken name returns an error.
  ASSERT_TRUE(FindSqlDriver("sqlite3"));
  EXPECT_EQ(RegisterSqlDriver("sqlite3", std::make_shared<SQLiteDriver>()).Message(),
            "sql: Register called twice for driver sqlite3");
  EXPECT_FALSE(FindSqlDriver("sqlite4"));
  // An unknown name gives no pool and the fixed error message.
  auto [pool, err] = SqlPool::Open("sqlite4", "x.db");
  EXPECT_FALSE(pool);
  EXPECT_EQ(err.Message(), "sql: unknown driver \"sqlite4\" (forgotten import?)");
}

}  // namespace
