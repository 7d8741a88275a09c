#include "store/Database.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sqldriver/SQLiteDriver.h"
#include "store/CheckErr.h"
#include "store/DbFileFault.h"
#include "store/StoreReset.h"
#include "store/Trace.h"
#include "store/TrustedDbFiles.h"

namespace {

// The whole schema, in the order it is created.
constexpr const char* kSchema[] = {
    R"(CREATE TABLE "c_g_bind" ("item_id" TEXT NOT NULL, "cg_id" INTEGER NOT NULL))",
    R"(CREATE UNIQUE INDEX "item_id" ON "c_g_bind" ("item_id" ASC))",
    R"(CREATE INDEX "cg_id" ON "c_g_bind" ("cg_id" ASC))",
    R"(CREATE TABLE "category" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,)"
    R"( "name" TEXT NOT NULL DEFAULT '', "type" INTEGER NOT NULL DEFAULT 0,)"
    R"( "flg" INTEGER NOT NULL DEFAULT 0, "tpl" TEXT NOT NULL DEFAULT '',)"
    R"( "store_num" INTEGER NOT NULL DEFAULT 0, "store_total_num" INTEGER NOT NULL DEFAULT 0,)"
    R"( "ext" TEXT NOT NULL DEFAULT ''))",
    R"(CREATE TABLE "goods" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,)"
    R"( "item_id" TEXT NOT NULL, "name" TEXT, "url" TEXT, "img_url" TEXT))",
    R"(CREATE TABLE "items" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,)"
    R"( "cg_id" INTEGER NOT NULL, "data1" TEXT NOT NULL, "data2" TEXT NOT NULL,)"
    R"( "data3" TEXT NOT NULL, "send_order_id" TEXT NOT NULL))",
    R"(CREATE INDEX "cgid" ON "items" ("cg_id" ASC))",
    R"(CREATE TABLE "msg_queue" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,)"
    R"( "order_id" TEXT NOT NULL, "alipay_id" TEXT NOT NULL, "msg" TEXT NOT NULL,)"
    R"( "to" TEXT NOT NULL, "from" TEXT NOT NULL, "type" INTEGER NOT NULL,)"
    R"( "error_times" INTEGER NOT NULL DEFAULT (0), "create_time" INTEGER NOT NULL DEFAULT (0),)"
    R"( "enable" INTEGER NOT NULL DEFAULT (1)))",
    R"(CREATE INDEX "enable" ON "msg_queue" ("enable" ASC))",
    R"(CREATE INDEX "sort" ON "msg_queue" ("id" ASC, "error_times" ASC))",
    R"(CREATE TABLE "order_goods" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,)"
    R"( "o_id" INTEGER NOT NULL, "item_id" INTEGER NOT NULL, "category_id" INTEGER NOT NULL,)"
    R"( "goods_name" TEXT NOT NULL, "num" INTEGER NOT NULL, "text_msg" TEXT NOT NULL))",
    R"(CREATE TABLE "orders" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,)"
    R"( "order_id" TEXT NOT NULL DEFAULT '', "alipay_id" TEXT NOT NULL DEFAULT '',)"
    R"( "order_status" INTEGER NOT NULL DEFAULT '0', "status" INTEGER NOT NULL DEFAULT '0',)"
    R"( "buyer" TEXT NOT NULL DEFAULT '', "buyer_email" TEXT NOT NULL DEFAULT '',)"
    R"( "buyer_ww" TEXT NOT NULL DEFAULT '', "email_sent" INTEGER DEFAULT '0',)"
    R"( "ww_sent" INTEGER DEFAULT '0', "text_msg" TEXT NOT NULL DEFAULT '',)"
    R"( "send_msg" TEXT NOT NULL DEFAULT '', "order_url" TEXT NOT NULL DEFAULT '',)"
    R"( "time" INTEGER NOT NULL DEFAULT ''))",
    R"(CREATE UNIQUE INDEX "s" ON "orders" ("order_id" ASC))",
    R"(CREATE TABLE "sys_config" ("key" TEXT NOT NULL, "value" TEXT NOT NULL))",
    R"(CREATE UNIQUE INDEX "Key" ON "sys_config" ("key" ASC))",
    R"(INSERT INTO "sys_config" ("key", "value") VALUES ('dbVer', '1'))",
    R"(INSERT INTO "sys_config" ("key", "value") VALUES ('check_order_timeout', '10'))",
    R"(CREATE TABLE "web" ("uri" TEXT, "content" TEXT))",
    R"(CREATE UNIQUE INDEX "uri" ON "web" ("uri" ASC))",
};

// What files made by older builds lack, in the order it is added; a new file gets it with
// its schema. Each step is one transaction of its own, so the small first one lands even
// where the disk has no room for the indexes.
// 1. The record of deleted orders (discovery and the delete need it); on an existing file the
//    same transaction clears the sending marks a crash left (kClearCrashMark, once per mark).
constexpr const char* kDeletedOrders =
    R"(CREATE TABLE IF NOT EXISTS "deleted_order" ("order_id" TEXT PRIMARY KEY NOT NULL))";
// 2. The indexes that keep discovery's look-up of a number independent of the store's size.
constexpr const char* kIndexes[] = {
    R"(CREATE INDEX IF NOT EXISTS "send_order_id" ON "items" ("send_order_id" ASC))",
    R"(CREATE INDEX IF NOT EXISTS "order_id" ON "msg_queue" ("order_id" ASC))",
};
// A message that a crash left marked as being sent may have reached the buyer: it is tried
// again but never told as unsent (5), and one whose order's messages were withdrawn meanwhile
// is done (0). Only the marks found at the start: later ones belong to this run's own sends.
constexpr const char* kClearCrashMark =
    R"(UPDATE "msg_queue" SET "enable" = CASE "enable" WHEN 4 THEN 0 ELSE 5 END)"
    R"( WHERE "id" = ? AND "enable" IN (3, 4, 6))";

// Serialises the look-up of the file with its creation, so that no other thread meets a new
// file before its schema is there.
std::mutex& CreationLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may use it at exit
  return *lock;
}

constexpr int kNoStepLeft = static_cast<int>(StartStep::Indexes) + 1;

// The start-up's writes to an existing file that have not landed yet, under their own lock
// (taken after the creation lock where both are held), so that a retry waiting on another
// program's write lock never holds up an open.
struct StartSteps {
  bool started = false;  // under the creation lock: the process's first open looked at the file
  std::mutex lock;
  // Which steps have work (StartStep order); a step without work opens no transaction.
  // Changed under the lock; read without it too, so that whatever needs only a step that has
  // landed never waits for a later one at work (the indexes of a large file).
  std::atomic<bool> pending[kNoStepLeft] = {};
  std::vector<int64_t> crashMarks;  // the messages a crash left marked as being sent
};

StartSteps& Steps() {
  static StartSteps* steps = [] {
    auto* made = new StartSteps;  // never destroyed: threads may use it at exit
    // The next open counts as the first of a new start.
    RegisterStoreResetForTests([made] {
      std::lock_guard<std::mutex> creation(CreationLock());
      std::lock_guard<std::mutex> guard(made->lock);
      made->started = false;
      for (std::atomic<bool>& p : made->pending) p = false;
      made->crashMarks.clear();
    });
    return made;
  }();
  return *steps;
}

SqlError RunStep(SqlOp& db, StartStep step, const std::vector<int64_t>& crashMarks) {
  try {
    DbWrite tx(db);
    if (step == StartStep::DeletedOrders) {
      checkErr(tx->Exec(kDeletedOrders).second);
      for (int64_t id : crashMarks) checkErr(tx->Exec(kClearCrashMark, {id}).second);
    } else {
      for (const char* statement : kIndexes) checkErr(tx->Exec(statement).second);
    }
    return tx.Commit();
  } catch (const SqlError& failure) {
    return failure;
  }
}

// Runs the steps still pending up to `last`, in order, until one fails; under the steps' lock.
SqlError RunPendingLocked(StartSteps& steps, SqlOp& db, StartStep last) {
  for (int n = 0; n <= static_cast<int>(last); ++n) {
    if (!steps.pending[n]) continue;
    const auto step = static_cast<StartStep>(n);
    if (SqlError failure = RunStep(db, step, steps.crashMarks)) {
      trace("start-up write still pending (tried again later): ", failure.Message());
      return failure;
    }
    steps.pending[n] = false;
    if (step == StartStep::DeletedOrders) steps.crashMarks.clear();
  }
  return SqlError();
}

// The file's full name, as a failure names it.
std::filesystem::path FullName() { return std::filesystem::absolute(kDbFile).lexically_normal(); }

// A file, or a folder for its rollback journal, that this program may not write (its mode, a
// read-only medium): no write would ever land, so the file cannot be used at all. A write
// that merely has to wait (a lock, a full disk) passes.
SqlError Unwritable() {
  const std::filesystem::path file = FullName();
  for (const std::filesystem::path& path : {file, file.parent_path()}) {
    if (access(path.c_str(), W_OK) != 0) return DbPathFault(path, path != file, "无法写入：", errno);
  }
  return SqlError();
}

// What the first open of an existing file reads of it: nothing is written.
struct FileFacts {
  int64_t tables = 0;
  bool ours = false;  // it holds the message queue
  bool deletedOrders = false;
  int64_t indexes = 0;  // of the start-up's own
  std::vector<int64_t> crashMarks;
};

SqlError ReadFacts(SqlOp& db, FileFacts& facts) {
  int64_t ours = 0, deleted = 0;
  SqlError err =
      db.QueryRow("SELECT count(*), count(CASE WHEN name = 'msg_queue' THEN 1 END), "
                  "count(CASE WHEN name = 'deleted_order' THEN 1 END) FROM sqlite_master "
                  "WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
          .Scan(facts.tables, ours, deleted);
  if (!err) {
    err = db.QueryRow("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                      "('send_order_id', 'order_id')")
              .Scan(facts.indexes);
  }
  facts.ours = ours > 0;
  facts.deletedOrders = deleted > 0;
  if (err || !facts.ours) return err;
  auto [rows, queryErr] = db.Query(R"(SELECT "id" FROM "msg_queue" WHERE "enable" IN (3, 4, 6))");
  err = queryErr;
  while (!err && rows.Next()) {
    int64_t id = 0;
    err = rows.Scan(id);
    facts.crashMarks.push_back(id);
  }
  if (!err) err = rows.Err();
  rows.Close();
  return err;
}

// A file that holds no table at all (empty, or cut short by a kill before its schema
// committed) is taken as new: its schema is made now, in one transaction with its first write.
SqlError MakeSchema(SqlOp& db) {
  try {
    DatabaseInit(db);
  } catch (const SqlError& initErr) {
    return DbFileFault(FullName(), initErr);
  }
  return SqlError();
}

// The process's first open of an existing file: it reads the file (a failure names the file),
// fails where the file or its folder may not be written, and notes which start-up steps have
// work; none runs here.
SqlError FirstOpenOfExisting(SqlOp& db, StartSteps& steps) {
  FileFacts facts;
  if (SqlError readErr = ReadFacts(db, facts)) return DbFileFault(FullName(), readErr);
  if (SqlError unwritable = Unwritable()) return unwritable;
  if (facts.tables == 0) {
    if (SqlError made = MakeSchema(db)) return made;
  } else if (!facts.ours) {
    // Nothing of this program's could be read or stored in it.
    return DbForeignFile(FullName());
  }
  std::lock_guard<std::mutex> stepsGuard(steps.lock);
  steps.started = true;
  const bool older = facts.tables > 0;
  steps.pending[static_cast<int>(StartStep::DeletedOrders)] =
      older && (!facts.deletedOrders || !facts.crashMarks.empty());
  steps.pending[static_cast<int>(StartStep::Indexes)] = older && facts.indexes < 2;
  steps.crashMarks = std::move(facts.crashMarks);
  return SqlError();
}

// A file that did not exist: made here rather than by the driver so that it is the owner's
// alone from the start, empty; its schema is its first write. A file that this call made is
// removed again when the schema fails, so the next call tries afresh.
SqlError CreateFile(SqlOp& db, StartSteps& steps) {
  const int fd = open(kDbFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Another process made it meanwhile: the next open looks at it as an existing file.
    if (errno == EEXIST) return SqlError();
    return DbPathFault(FullName(), false, "无法创建：", errno);
  }
  close(fd);
  if (SqlError made = MakeSchema(db)) {
    unlink(kDbFile);
    return made;
  }
  std::lock_guard<std::mutex> stepsGuard(steps.lock);
  steps.started = true;
  return SqlError();
}

}  // namespace

std::pair<SqlOpPtr, SqlError> OpenDb() {
  // Nothing another user could have put or written in the working folder is opened.
  if (SqlError untrusted = JudgeDbFiles()) return {nullptr, untrusted};
  RegisterSqliteDriver();
  std::lock_guard<std::mutex> guard(CreationLock());
  struct stat st;
  const bool isNew = stat(kDbFile, &st) != 0 && errno == ENOENT;
  auto [db, err] = OpenDatabase("sqlite3", kDbFile);
  if (err) return {nullptr, err};
  StartSteps& steps = Steps();
  if (!isNew && steps.started) return {db, SqlError()};
  if (SqlError failure = isNew ? CreateFile(*db, steps) : FirstOpenOfExisting(*db, steps)) {
    db->Close();
    return {nullptr, failure};
  }
  return {db, SqlError()};
}

SqlError FinishStartSteps(StartStep last) {
  auto [db, err] = OpenDb();
  if (err) return err;
  StartSteps& steps = Steps();
  const auto landed = [&steps, last] {
    for (int n = 0; n <= static_cast<int>(last); ++n) {
      if (steps.pending[n]) return false;
    }
    return true;
  };
  if (landed()) {
    db->Close();
    return SqlError();
  }
  SqlError failure;
  {
    std::lock_guard<std::mutex> guard(steps.lock);
    failure = RunPendingLocked(steps, *db, last);
  }
  db->Close();
  return failure;
}

bool StartStepsPending() {
  StartSteps& steps = Steps();
  for (const std::atomic<bool>& p : steps.pending) {
    if (p) return true;
  }
  return false;
}

void DatabaseInit(SqlOp& db) {
  DbWrite tx(db);
  // Another thread's or process's start may have made it meanwhile (a file that was empty
  // when looked at): the schema is made once.
  int64_t tables = 0;
  checkErr(tx->QueryRow("SELECT count(*) FROM sqlite_master WHERE type = 'table'").Scan(tables));
  if (tables > 0) return;
  for (const char* statement : kSchema) checkErr(tx->Exec(statement).second);
  checkErr(tx->Exec(kDeletedOrders).second);
  for (const char* statement : kIndexes) checkErr(tx->Exec(statement).second);
  checkErr(tx.Commit());
}

DbHandle::DbHandle() {
  auto [db, err] = OpenDb();
  checkErr(err);
  db_ = std::move(db);
}

DbHandle::~DbHandle() { db_->Close(); }

DbWrite::DbWrite(SqlOp& db) {
  auto [tx, err] = db.Begin();
  checkErr(err);
  tx_ = std::move(tx);
}

DbWrite::~DbWrite() {
  if (!ended_) tx_->Rollback();
}

SqlError DbWrite::Commit() {
  ended_ = true;
  return tx_->Commit();
}
