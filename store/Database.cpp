#include "store/Database.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sqldriver/SQLiteDriver.h"
#include "store/CheckErr.h"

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

// Run on the first open of the process, after the schema of a new file: what files made by an
// older build lack, and the sending marks a crash left. Those messages may have reached the
// buyer: they are tried again but never told as unsent (5), and one whose order's messages
// were withdrawn meanwhile is done (0). A file that is not one of this program's (no message
// queue in it) is left as it is.
constexpr const char* kOnStart[] = {
    R"(CREATE TABLE IF NOT EXISTS "deleted_order" ("order_id" TEXT PRIMARY KEY NOT NULL))",
    R"(UPDATE "msg_queue" SET "enable" = CASE "enable" WHEN 4 THEN 0 ELSE 5 END)"
    R"( WHERE "enable" IN (3, 4, 6))",
};

// Serialises the look-up of the file with its creation, so that no other thread meets a new
// file before its schema is there.
std::mutex& CreationLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may use it at exit
  return *lock;
}

}  // namespace

std::pair<SqlOpPtr, SqlError> OpenDb() {
  RegisterSqliteDriver();
  std::lock_guard<std::mutex> guard(CreationLock());
  struct stat st;
  const bool isNew = stat(kDbFile, &st) != 0 && errno == ENOENT;
  auto [db, err] = OpenDatabase("sqlite3", kDbFile);
  if (err) return {nullptr, err};
  static bool started = false;  // under the creation lock
  if (!isNew) {
    if (started) return {db, SqlError()};
    try {
      DbWrite tx(*db);
      int64_t ours = 0;
      checkErr(tx->QueryRow("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                            "name = 'msg_queue'")
                   .Scan(ours));
      if (ours) {
        for (const char* statement : kOnStart) checkErr(tx->Exec(statement).second);
      }
      checkErr(tx.Commit());
    } catch (const SqlError& startErr) {
      db->Close();
      return {nullptr, startErr};
    }
    started = true;
    return {db, SqlError()};
  }

  // Made here rather than by the driver so that it is the owner's alone from the start.
  const int fd = open(kDbFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {db, SqlError()};  // another process made it meanwhile
    SqlError createErr(std::string("cannot create ") + kDbFile + ": " + std::strerror(errno));
    db->Close();
    return {nullptr, createErr};
  }
  close(fd);
  try {
    DatabaseInit(*db);
  } catch (const SqlError& initErr) {
    db->Close();
    unlink(kDbFile);
    return {nullptr, initErr};
  }
  started = true;
  return {db, SqlError()};
}

void DatabaseInit(SqlOp& db) {
  DbWrite tx(db);
  for (const char* statement : kSchema) checkErr(tx->Exec(statement).second);
  for (const char* statement : kOnStart) checkErr(tx->Exec(statement).second);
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
