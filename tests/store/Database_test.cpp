// The database file: the schema a new file gets (against sqlite_master and the pragmas), an
// existing file left alone, a file holding no table (empty, or a first start killed at any file
// operation) taken as new, a failed creation leaving no file and naming it, a file that cannot
// be read, the start-up's writes to an older file (only where they have work; under another
// program's write lock and on a full disk), the store's scope guards, checkErr and the trace
// line.
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/Trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "basekit/String.h"
#include "store/MsgQueue.h"
#include "tests/fakes/FaultyVfs.h"
#include "tests/fakes/FullDisk.h"
#include "tests/fakes/StoreFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

SqlValue Text(const char* s) { return SqlValue(std::string(s)); }
SqlValue Int(int64_t v) { return SqlValue(v); }

class SchemaTest : public StoreFixture {
 protected:
  static std::vector<std::string> Objects(const std::string& type) {
    std::vector<std::string> names;
    for (const auto& row : Rows("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
                                "'sqlite_%' ORDER BY name",
                                {type})) {
      names.push_back(std::get<std::string>(row[0].Get()));
    }
    return names;
  }
};

TEST_F(SchemaTest, HasExactlyTheTenTablesAndTenIndexes) {
  EXPECT_THAT(Objects("table"),
              ElementsAre("c_g_bind", "category", "deleted_order", "goods", "items", "msg_queue",
                          "order_goods", "orders", "sys_config", "web"));
  EXPECT_THAT(Objects("index"),
              ElementsAre("Key", "cg_id", "cgid", "enable", "item_id", "order_id", "s",
                          "send_order_id", "sort", "uri"));
  EXPECT_THAT(Objects("view"), ElementsAre());
  EXPECT_THAT(Objects("trigger"), ElementsAre());
}

struct Column {
  const char* name;
  const char* type;
  bool notNull;
  const char* defaultValue;  // nullptr: none
  bool primaryKey;
};

const std::map<std::string, std::vector<Column>>& ExpectedColumns() {
  static const std::map<std::string, std::vector<Column>> columns = {
      {"c_g_bind",
       {{"item_id", "TEXT", true, nullptr, false}, {"cg_id", "INTEGER", true, nullptr, false}}},
      {"category",
       {{"id", "INTEGER", true, nullptr, true},
        {"name", "TEXT", true, "''", false},
        {"type", "INTEGER", true, "0", false},
        {"flg", "INTEGER", true, "0", false},
        {"tpl", "TEXT", true, "''", false},
        {"store_num", "INTEGER", true, "0", false},
        {"store_total_num", "INTEGER", true, "0", false},
        {"ext", "TEXT", true, "''", false}}},
      {"goods",
       {{"id", "INTEGER", true, nullptr, true},
        {"item_id", "TEXT", true, nullptr, false},
        {"name", "TEXT", false, nullptr, false},
        {"url", "TEXT", false, nullptr, false},
        {"img_url", "TEXT", false, nullptr, false}}},
      {"items",
       {{"id", "INTEGER", true, nullptr, true},
        {"cg_id", "INTEGER", true, nullptr, false},
        {"data1", "TEXT", true, nullptr, false},
        {"data2", "TEXT", true, nullptr, false},
        {"data3", "TEXT", true, nullptr, false},
        {"send_order_id", "TEXT", true, nullptr, false}}},
      {"msg_queue",
       {{"id", "INTEGER", true, nullptr, true},
        {"order_id", "TEXT", true, nullptr, false},
        {"alipay_id", "TEXT", true, nullptr, false},
        {"msg", "TEXT", true, nullptr, false},
        {"to", "TEXT", true, nullptr, false},
        {"from", "TEXT", true, nullptr, false},
        {"type", "INTEGER", true, nullptr, false},
        // Declared DEFAULT (0) and (1); the pragma gives the expression without its brackets.
        {"error_times", "INTEGER", true, "0", false},
        {"create_time", "INTEGER", true, "0", false},
        {"enable", "INTEGER", true, "1", false}}},
      {"order_goods",
       {{"id", "INTEGER", true, nullptr, true},
        {"o_id", "INTEGER", true, nullptr, false},
        {"item_id", "INTEGER", true, nullptr, false},
        {"category_id", "INTEGER", true, nullptr, false},
        {"goods_name", "TEXT", true, nullptr, false},
        {"num", "INTEGER", true, nullptr, false},
        {"text_msg", "TEXT", true, nullptr, false}}},
      {"orders",
       {{"id", "INTEGER", true, nullptr, true},
        {"order_id", "TEXT", true, "''", false},
        {"alipay_id", "TEXT", true, "''", false},
        {"order_status", "INTEGER", true, "'0'", false},
        {"status", "INTEGER", true, "'0'", false},
        {"buyer", "TEXT", true, "''", false},
        {"buyer_email", "TEXT", true, "''", false},
        {"buyer_ww", "TEXT", true, "''", false},
        {"email_sent", "INTEGER", false, "'0'", false},
        {"ww_sent", "INTEGER", false, "'0'", false},
        {"text_msg", "TEXT", true, "''", false},
        {"send_msg", "TEXT", true, "''", false},
        {"order_url", "TEXT", true, "''", false},
        {"time", "INTEGER", true, "''", false}}},
      {"sys_config",
       {{"key", "TEXT", true, nullptr, false}, {"value", "TEXT", true, nullptr, false}}},
      {"web", {{"uri", "TEXT", false, nullptr, false}, {"content", "TEXT", false, nullptr, false}}},
  };
  return columns;
}

TEST_F(SchemaTest, ColumnsHaveTheirDeclaredTypesConstraintsAndDefaults) {
  for (const auto& [table, columns] : ExpectedColumns()) {
    std::vector<std::vector<SqlValue>> expected;
    int64_t cid = 0;
    for (const Column& c : columns) {
      expected.push_back({Int(cid++), Text(c.name), Text(c.type), Int(c.notNull ? 1 : 0),
                          c.defaultValue ? Text(c.defaultValue) : SqlValue(),
                          Int(c.primaryKey ? 1 : 0)});
    }
    EXPECT_EQ(Rows("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM "
                   "pragma_table_info(?)",
                   {table}),
              expected)
        << table;
  }
}

TEST_F(SchemaTest, IndexesCoverTheirColumnsWithTheirUniqueFlags) {
  struct Index {
    const char* name;
    const char* table;
    std::vector<std::string> columns;
    bool unique;
  };
  const Index indexes[] = {
      {"item_id", "c_g_bind", {"item_id"}, true},
      {"cg_id", "c_g_bind", {"cg_id"}, false},
      {"cgid", "items", {"cg_id"}, false},
      {"send_order_id", "items", {"send_order_id"}, false},
      {"enable", "msg_queue", {"enable"}, false},
      {"order_id", "msg_queue", {"order_id"}, false},
      {"sort", "msg_queue", {"id", "error_times"}, false},
      {"s", "orders", {"order_id"}, true},
      {"Key", "sys_config", {"key"}, true},
      {"uri", "web", {"uri"}, true},
  };
  for (const Index& index : indexes) {
    EXPECT_EQ(Rows("SELECT \"unique\", origin FROM pragma_index_list(?) WHERE name = ?",
                   {index.table, index.name}),
              (std::vector<std::vector<SqlValue>>{{Int(index.unique ? 1 : 0), Text("c")}}))
        << index.name;
    std::vector<std::vector<SqlValue>> columns;
    for (const std::string& c : index.columns) columns.push_back({SqlValue(c), Int(0)});
    EXPECT_EQ(Rows("SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                   {index.name}),
              columns)
        << index.name;
  }
}

TEST_F(SchemaTest, HoldsExactlyTheTwoSeedRowsAndNothingElse) {
  EXPECT_EQ(Rows("SELECT key, value FROM sys_config ORDER BY key"),
            (std::vector<std::vector<SqlValue>>{{Text("check_order_timeout"), Text("10")},
                                                {Text("dbVer"), Text("1")}}));
  for (const char* table :
       {"c_g_bind", "category", "goods", "items", "msg_queue", "order_goods", "orders", "web"}) {
    EXPECT_EQ(Rows(std::string("SELECT count(*) FROM \"") + table + "\""),
              (std::vector<std::vector<SqlValue>>{{Int(0)}}))
        << table;
  }
}

TEST_F(SchemaTest, FileIsTheOwnersOnly) {
  struct stat st;
  ASSERT_EQ(stat(kDbFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SchemaTest, UniqueIndexesRefuseASecondRow) {
  const char* pairs[][2] = {
      {R"(INSERT INTO c_g_bind (item_id, cg_id) VALUES ('12345', 1))",
       R"(INSERT INTO c_g_bind (item_id, cg_id) VALUES ('12345', 2))"},
      {R"(INSERT INTO orders (order_id, time) VALUES ('9001', 1))",
       R"(INSERT INTO orders (order_id, time) VALUES ('9001', 2))"},
      {R"(INSERT INTO sys_config (key, value) VALUES ('k', 'a'))",
       R"(INSERT INTO sys_config (key, value) VALUES ('k', 'b'))"},
  };
  for (const auto& [first, second] : pairs) {
    Exec(first);
    DbHandle db;
    SqlError err = db->Exec(second).second;
    ASSERT_TRUE(err) << second;
    EXPECT_THAT(err.Message(), HasSubstr("constraint")) << second;
  }
}

TEST_F(SchemaTest, OrderWithoutTimeGetsTheEmptyText) {
  Exec(R"(INSERT INTO orders (order_id) VALUES ('1'))");
  EXPECT_EQ(
      Rows("SELECT typeof(time), time, order_status, typeof(order_status) FROM orders"),
      (std::vector<std::vector<SqlValue>>{{Text("text"), Text(""), Int(0), Text("integer")}}));
}

TEST_F(SchemaTest, MsgQueueKeywordColumnsAreUsableQuoted) {
  Exec(R"(INSERT INTO msg_queue (order_id, alipay_id, msg, "to", "from", type))"
       R"( VALUES ('', '', 'm', 'buyer', 'seller', 2))");
  EXPECT_EQ(Rows(R"(SELECT "to", "from", error_times, create_time, enable FROM msg_queue)"),
            (std::vector<std::vector<SqlValue>>{
                {Text("buyer"), Text("seller"), Int(0), Int(0), Int(1)}}));
}

// Cases that start from a folder without a database.
class DbFileTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(SqlOpenCount(), 0); }

  static int TableCount() {
    DbHandle db;
    int64_t n = -1;
    EXPECT_FALSE(
        db->QueryRow("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'").Scan(n));
    return static_cast<int>(n);
  }

  TempDir dir_{true};
};

// Another program's data: refused naming the file and why, every time, and left as it was.
TEST_F(DbFileTest, AFileWithATableOfAnotherProgramRunsNoSchemaStatement) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE other (x); INSERT INTO other VALUES ('kept')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  const std::string file = (dir_.Path() / "tidewell2012.db").lexically_normal().string();
  for (int open = 1; open <= 2; ++open) {
    auto [db, err] = OpenDb();
    EXPECT_EQ(db, nullptr) << open;
    EXPECT_EQ(err.Message(),
              "数据库文件 " + file + " 不是本程序的数据库：其中只有别的程序的表，文件保持原样")
        << open;
  }
  EXPECT_FALSE(StartStepsPending());
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  std::string contents;
  sqlite3_exec(
      other, "SELECT group_concat(name) FROM sqlite_master UNION ALL SELECT x FROM other",
      [](void* into, int, char** values, char**) {
        *static_cast<std::string*>(into) += std::string(values[0] ? values[0] : "") + ";";
        return 0;
      },
      &contents, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(contents, "other;kept;");
  std::filesystem::remove(kDbFile);
  ResetStoreForTests();
}

// A file that holds no table at all is no one's data: it gets the whole schema, as a new one.
TEST_F(DbFileTest, AFileHoldingNoTableIsTakenAsNew) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"an empty file", [] { std::ofstream(kDbFile).close(); }},
      {"a database without tables",
       [] {
         sqlite3* other = nullptr;
         sqlite3_open(kDbFile, &other);
         sqlite3_exec(other, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove(kDbFile);
    ResetStoreForTests();
    make();
    ASSERT_TRUE(std::filesystem::exists(kDbFile));
    EXPECT_EQ(TableCount(), 20);
    EXPECT_FALSE(StartStepsPending());
  }
  ResetStoreForTests();
}

// A first start killed (SIGKILL) right before any file operation of its schema's write leaves
// a file that the next start takes as new and makes whole.
TEST_F(DbFileTest, AFirstStartKilledAtAnyFileOperationIsMadeWholeByTheNextStart) {
  InstallFaultyVfs();
  ArmFaultyVfs({});
  EXPECT_EQ(TableCount(), 20);
  DisarmFaultyVfs();
  const std::map<FaultOp, int> reached = FaultyVfsCounts();
  ASSERT_FALSE(reached.empty());
  for (const auto& [op, count] : reached) {
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE("killed at " + FaultOpName(op) + " " + std::to_string(n));
      ResetStoreForTests();
      std::filesystem::remove(kDbFile);
      std::filesystem::remove(std::string(kDbFile) + "-journal");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ArmFaultyVfs({.op = op, .nth = n, .kind = FaultKind::Kill});
        auto [db, err] = OpenDb();
        std::_Exit(err ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_EQ(TableCount(), 20);
      EXPECT_EQ(StoreQueries::Rows("PRAGMA integrity_check"),
                (std::vector<std::vector<SqlValue>>{{std::string("ok")}}));
      EXPECT_EQ(StoreQueries::Rows("SELECT count(*) FROM sys_config"),
                (std::vector<std::vector<SqlValue>>{{Int(2)}}));
    }
  }
  ResetStoreForTests();
}

// A first start that cannot write its schema (a full disk, an I/O error) leaves no file and
// says which file and, in Chinese, why.
TEST_F(DbFileTest, AFirstStartThatCannotWriteTheSchemaNamesTheFileAndWhy) {
  const std::string file = (dir_.Path() / "tidewell2012.db").lexically_normal().string();
  InstallFaultyVfs();
  const std::pair<FaultKind, std::string> cases[] = {
      {FaultKind::DiskFull, "数据库文件 " + file + " 无法写入：磁盘已满（database or disk is full）"},
      {FaultKind::IoError, "数据库文件 " + file + " 读写时发生磁盘错误（disk I/O error）"},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(FaultKindName(kind));
    ResetStoreForTests();
    ArmFaultyVfs({.op = FaultOp::Write, .nth = 1, .persistent = true, .kind = kind});
    auto [db, err] = OpenDb();
    DisarmFaultyVfs();
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(err.Message(), text);
    EXPECT_FALSE(std::filesystem::exists(kDbFile));
  }
  ResetStoreForTests();
}

TEST_F(DbFileTest, FailedCreationLeavesNoFileAndTheNextOpenTriesAgain) {
  // SQLite cannot make its rollback journal where a folder of that name stands.
  const std::filesystem::path journal = std::string(kDbFile) + "-journal";
  std::filesystem::create_directory(journal);
  auto [db, err] = OpenDb();
  EXPECT_TRUE(err);
  EXPECT_EQ(db, nullptr);
  EXPECT_FALSE(std::filesystem::exists(kDbFile));

  std::filesystem::remove(journal);
  EXPECT_EQ(TableCount(), 20);
}

TEST_F(DbFileTest, FileRemovedWhileUnusedIsCreatedAgain) {
  EXPECT_EQ(TableCount(), 20);
  std::filesystem::remove(kDbFile);
  EXPECT_EQ(TableCount(), 20);
}

TEST_F(DbFileTest, JoinsTheThreadsOpenTransaction) {
  DbHandle outer;
  EXPECT_FALSE(outer.Joined());
  {
    DbWrite tx(*outer);
    DbHandle inner;
    EXPECT_TRUE(inner.Joined());
    ASSERT_FALSE(inner->Exec(R"(INSERT INTO sys_config (key, value) VALUES ('a', '1'))").second);
    EXPECT_FALSE(tx.Commit());
  }
  {
    DbWrite tx(*outer);
    ASSERT_FALSE(tx->Exec(R"(DELETE FROM sys_config WHERE key = 'a')").second);
  }  // not committed: rolled back
  int64_t n = 0;
  EXPECT_FALSE(outer->QueryRow("SELECT count(*) FROM sys_config WHERE key = 'a'").Scan(n));
  EXPECT_EQ(n, 1);
}

TEST_F(DbFileTest, AFileThatCannotBeReadFailsNamingTheFileAndTheReason) {
  const std::string file = (dir_.Path() / "tidewell2012.db").lexically_normal().string();
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder at its name", [] { std::filesystem::create_directory(kDbFile); },
       " 无法打开：该位置不是文件，或无权访问（unable to open database file）"},
      {"a file that is no database",
       [] { std::ofstream(kDbFile) << std::string(4096, 'x'); },
       " 不是数据库文件，或文件头已损坏（file is not a database）"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(kDbFile);
    ResetStoreForTests();
    c.make();
    auto [db, err] = OpenDb();
    EXPECT_EQ(db, nullptr) << c.what;
    EXPECT_EQ(err.Message(), "数据库文件 " + file + c.reason) << c.what;
  }
  std::filesystem::remove_all(kDbFile);
  ResetStoreForTests();
}

// The start on a file from an older build (no record of deleted orders, no indexes of the
// numbers discovery looks up) that a crash left with messages marked as being sent: messages 1
// and 2 marked by the crash (2 withdrawn meanwhile), 3 waiting, 4 sent. The next open is a new
// start.
void MakeOlderFileWithCrashMarks() {
  {
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err) << err.Message();
    db->Close();
  }
  for (const char* statement :
       {"DROP TABLE deleted_order", "DROP INDEX send_order_id", "DROP INDEX order_id"}) {
    StoreQueries::Exec(statement);
  }
  for (int enable : {3, 4, 1, 0}) {
    StoreQueries::Exec(R"(INSERT INTO msg_queue (order_id, alipay_id, msg, "to", "from", type,)"
                       R"( enable) VALUES ('', '', 'm', 'buyer', 'seller', 1, ?))",
                       {int64_t{enable}});
  }
  ResetStoreForTests();
}

std::vector<int64_t> Enables() {
  std::vector<int64_t> enables;
  for (const auto& row : StoreQueries::Rows("SELECT enable FROM msg_queue ORDER BY id")) {
    enables.push_back(std::get<int64_t>(row[0].Get()));
  }
  return enables;
}

// The start-up's additions that are there: the table, then the two indexes.
std::vector<std::string> Additions() {
  std::vector<std::string> names;
  for (const auto& row : StoreQueries::Rows(
           "SELECT name FROM sqlite_master WHERE name IN ('deleted_order', 'send_order_id', "
           "'order_id') ORDER BY type DESC, name DESC")) {
    names.push_back(std::get<std::string>(row[0].Get()));
  }
  return names;
}

const std::vector<std::string> kAllAdditions = {"deleted_order", "send_order_id", "order_id"};

using StartUpTest = DbFileTest;

// The first open only reads; the steps land when they are asked for.
TEST_F(StartUpTest, AnOlderFileGetsTheAdditionsAndTheCrashsMarksAreCleared) {
  MakeOlderFileWithCrashMarks();
  EXPECT_EQ(Enables(), (std::vector<int64_t>{3, 4, 1, 0}));
  EXPECT_EQ(Additions(), std::vector<std::string>{});
  EXPECT_TRUE(StartStepsPending());
  EXPECT_FALSE(FinishStartSteps());
  EXPECT_EQ(Enables(), (std::vector<int64_t>{5, 0, 1, 0}));
  EXPECT_EQ(Additions(), kAllAdditions);
  EXPECT_FALSE(StartStepsPending());
}

// A step with nothing to do opens no write transaction: under another program's write lock it
// is done at once, while a step with work waits for the lock.
TEST_F(StartUpTest, AStepWithNothingToDoOpensNoWriteTransaction) {
  struct Case {
    const char* what;
    std::vector<const char*> older;  // what the file of an older build lacks or holds
    const char* lockedFailure;       // "" when every step has nothing to do
  };
  const Case cases[] = {
      {"a file of this build", {}, ""},
      {"without the indexes", {"DROP INDEX send_order_id"}, "database is locked"},
      {"with a crash's mark",
       {R"(INSERT INTO msg_queue (order_id, alipay_id, msg, "to", "from", type, enable))"
        R"( VALUES ('', '', 'm', 'b', 's', 1, 3))"},
       "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(kDbFile);
    ResetStoreForTests();
    EXPECT_EQ(TableCount(), 20);
    for (const char* statement : c.older) StoreQueries::Exec(statement);
    ResetStoreForTests();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(FinishStartSteps().Message(), c.lockedFailure);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(FinishStartSteps());
    EXPECT_FALSE(StartStepsPending());
  }
  ResetStoreForTests();
}

// Another program holds the write lock past the busy bound: the start goes on and reads; the
// writes land once the lock is gone, clearing only the crash's marks, not this run's own.
TEST_F(StartUpTest, UnderAnotherProgramsWriteLockItReadsAndTheWritesLandLater) {
  MakeOlderFileWithCrashMarks();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto [db, err] = OpenDb();
  ASSERT_FALSE(err) << err.Message();
  db->Close();
  EXPECT_EQ(Enables(), (std::vector<int64_t>{3, 4, 1, 0}));
  EXPECT_EQ(Additions(), std::vector<std::string>{});
  EXPECT_EQ(FinishStartSteps(StartStep::DeletedOrders).Message(), "database is locked");

  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // This run's dispatcher takes the waiting message before the writes land.
  EXPECT_EQ(GetMsgQueueInstance().Front(1).first.Id, 3);
  EXPECT_FALSE(FinishStartSteps(StartStep::DeletedOrders));
  EXPECT_EQ(Enables(), (std::vector<int64_t>{5, 0, 3, 0}));
  EXPECT_EQ(Additions(), std::vector<std::string>{"deleted_order"});
  EXPECT_FALSE(FinishStartSteps());
  EXPECT_EQ(Additions(), kAllAdditions);
}

constexpr const char* kFullDiskFolder = "TIDEWELL_START_FULL_DISK_DIR";

// On a disk with only a few KiB free the start goes on and reads; once the disk has room, the
// writes land in the same run.
TEST(StartUpFullDisk, AnOlderFileStartsAndItsWritesLandOnceTheDiskHasRoom) {
  const char* inner = std::getenv(kFullDiskFolder);
  if (!inner) {
    const TmpfsRun run =
        RunOnTmpfs(kFullDiskFolder, "StartUpFullDisk.AnOlderFileStartsAndItsWritesLandOnceTheDiskHasRoom");
    SKIP_WITHOUT_TMPFS(run);
    EXPECT_EQ(run.code, 0) << run.output;
    return;
  }
  for (size_t freeKiB : {0, 4}) {
    SCOPED_TRACE(std::to_string(freeKiB) + " KiB free");
    TempDir folder(true);
    ResetStoreForTests();
    MakeOlderFileWithCrashMarks();
    DiskFiller filler(inner, freeKiB * 1024);
    {
      auto [db, err] = OpenDb();
      ASSERT_FALSE(err) << err.Message();
      db->Close();
    }
    EXPECT_EQ(Enables(), (std::vector<int64_t>{3, 4, 1, 0}));
    EXPECT_EQ(FinishStartSteps().Message(), "database or disk is full");
    filler.Remove();
    EXPECT_FALSE(FinishStartSteps());
    EXPECT_EQ(Enables(), (std::vector<int64_t>{5, 0, 1, 0}));
    EXPECT_EQ(Additions(), kAllAdditions);
    ResetStoreForTests();
  }
  EXPECT_EQ(SqlOpenCount(), 0);
}

// An I/O error or a full disk at each file operation of the start-up's writes, once and from
// then on: the start still reads, and once the faults are gone the writes land in the same
// run, clearing the crash's marks but not the mark of a message this run's dispatcher took
// meanwhile; the file stays whole.
TEST_F(StartUpTest, AFileFaultInTheWritesNeverStopsTheStartNorClearsThisRunsMark) {
  InstallFaultyVfs();
  MakeOlderFileWithCrashMarks();
  const std::filesystem::path older = dir_.Path() / "older.db";
  std::filesystem::copy_file(kDbFile, older);
  ArmFaultyVfs({});
  FinishStartSteps();
  DisarmFaultyVfs();
  const std::map<FaultOp, int> reached = FaultyVfsCounts();
  ASSERT_FALSE(reached.empty());
  for (const auto& [op, count] : reached) {
    for (int n = 1; n <= count; ++n) {
      for (bool persistent : {false, true}) {
        for (FaultKind kind : {FaultKind::IoError, FaultKind::DiskFull}) {
          const std::string name = FaultKindName(kind) + " at " + FaultOpName(op) + " " +
                                   std::to_string(n) + (persistent ? " and on" : "");
          SCOPED_TRACE(name);
          ResetStoreForTests();
          std::filesystem::copy_file(older, kDbFile,
                                     std::filesystem::copy_options::overwrite_existing);
          {
            auto [db, err] = OpenDb();
            EXPECT_FALSE(err) << err.Message();
            if (db) db->Close();
          }
          ArmFaultyVfs({.op = op, .nth = n, .persistent = persistent, .kind = kind});
          FinishStartSteps();
          DisarmFaultyVfs();
          // This run's dispatcher takes the first waiting message: the waiting one (3) while
          // the crash's marks are not cleared yet, else the first of them (1), now waiting.
          const int32_t taken = GetMsgQueueInstance().Front(1).first.Id;
          EXPECT_TRUE(taken == 1 || taken == 3) << taken;
          EXPECT_FALSE(FinishStartSteps());
          EXPECT_EQ(Enables(), (std::vector<int64_t>{taken == 1 ? 6 : 5, 0, taken == 3 ? 3 : 1, 0}));
          EXPECT_EQ(Additions(), kAllAdditions);
          EXPECT_EQ(StoreQueries::Rows("PRAGMA integrity_check"),
                    (std::vector<std::vector<SqlValue>>{{std::string("ok")}}));
        }
      }
    }
  }
  ResetStoreForTests();
}

constexpr const char* kReadOnlyFolder = "TIDEWELL_START_READ_ONLY_DIR";

// A file on a medium that cannot be written (as a file the seller cannot write): reading
// works, but no write ever would, so the start stops, naming the file and why; both a file of
// this build (whose start writes nothing) and an older one with a crash's marks.
TEST(StartUpReadOnly, AFileThatCannotBeWrittenStopsTheStartNamingIt) {
  if (!std::getenv(kReadOnlyFolder)) {
    const TmpfsRun run =
        RunOnTmpfs(kReadOnlyFolder, "StartUpReadOnly.AFileThatCannotBeWrittenStopsTheStartNamingIt");
    SKIP_WITHOUT_TMPFS(run);
    EXPECT_EQ(run.code, 0) << run.output;
    return;
  }
  // The folder seen through a read-only bind mount of itself, entered anew; then left.
  const auto readOnly = [](const std::filesystem::path& folder) {
    const std::string quoted = "'" + folder.string() + "'";
    const int code =
        std::system(("mount --bind " + quoted + " " + quoted + " && mount -o remount,bind,ro " +
                     quoted + " " + quoted).c_str());
    std::filesystem::current_path(folder);
    return code;
  };
  const auto writable = [](const std::filesystem::path& folder) {
    std::filesystem::current_path("/");
    const int code = std::system(("umount '" + folder.string() + "'").c_str());
    std::filesystem::current_path(folder);
    return code;
  };
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "an older file" : "a file of this build");
    TempDir folder(true);
    ResetStoreForTests();
    if (older) {
      MakeOlderFileWithCrashMarks();
    } else {
      auto [db, err] = OpenDb();
      ASSERT_FALSE(err) << err.Message();
      db->Close();
      ResetStoreForTests();
    }
    ASSERT_EQ(readOnly(folder.Path()), 0);
    auto [db, err] = OpenDb();
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(err.Message(), "数据库文件 " +
                                 (folder.Path() / "tidewell2012.db").lexically_normal().string() +
                                 " 无法写入：位于只读的文件系统上（Read-only file system）");
    if (db) db->Close();
    ResetStoreForTests();  // nothing of the read-only view stays open
    ASSERT_EQ(writable(folder.Path()), 0);
    ResetStoreForTests();
  }
  EXPECT_EQ(SqlOpenCount(), 0);
}

TEST(CheckErrTest, RaisesTheErrorItself) {
  EXPECT_NO_THROW(checkErr(SqlError()));
  EXPECT_NO_THROW(checkErr(Err()));
  try {
    checkErr(SqlError("database is locked", 5));
    ADD_FAILURE() << "no failure raised";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.Message(), "database is locked");
    EXPECT_EQ(e.Code(), 5);
  }
  try {
    checkErr(Err(Error("boom")));
    ADD_FAILURE() << "no failure raised";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
}

TEST(TraceTest, SpacesOnlyBetweenNeighboursThatAreNotTexts) {
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  const std::string name = "abc";
  const Case cases[] = {
      {[] { trace("read ", SqlError("database is locked")); }, "read database is locked"},
      {[] { trace("failed:", SqlError("boom")); }, "failed:boom"},
      {[] { trace(1, 2); }, "1 2"},
      {[] { trace("n=", 3, int64_t{-4}, "x"); }, "n=3 -4x"},
      {[] { trace(true, 1.5); }, "true 1.5"},
      {[name] { trace(name, String("def"), 7); }, "abcdef7"},
      {[] { trace(SqlError("a"), SqlError("b")); }, "a b"},
      {[] { trace(Err(), "|", Err(Error("e"))); }, "<nil>|e"},
      {[] { trace("ends\n"); }, "ends"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    c.call();
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(line, MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*\n"));
    ASSERT_GE(line.size(), 21u);
    EXPECT_EQ(line.substr(20), std::string(c.text) + "\n");
  }
}

}  // namespace
