// The SQLite driver of the SQL layer, registered as "sqlite3": connections opened read-write,
// created when missing, full mutex, URI names, busy timeout 5000 ms (ended at once on a thread
// that cancels its busy waits, basekit/BusyWait.h); write transactions begin with BEGIN
// IMMEDIATE; failures carry the engine's message for the result code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/SqlDriver.h"

struct sqlite3;

class SQLiteConn;

class SQLiteDriver : public SqlDriver {
 public:
  // Extension libraries loaded into each new connection.
  std::vector<std::string> Extensions;
  // Run on each new connection; its failure fails the open.
  std::function<SqlError(SQLiteConn&)> ConnectHook;

  std::pair<std::unique_ptr<SqlDriverConn>, SqlError> Open(const std::string& dsn) override;
};

// The engine handle of a connection, shared with its statements so that they can tell when
// the connection has been closed before them.
struct SQLiteHandle {
  sqlite3* db = nullptr;
};

class SQLiteConn : public SqlDriverConn {
 public:
  explicit SQLiteConn(sqlite3* db) : handle_(std::make_shared<SQLiteHandle>(SQLiteHandle{db})) {}
  ~SQLiteConn() override;

  std::pair<std::unique_ptr<SqlDriverStmt>, SqlError> Prepare(std::string_view sql) override;
  std::pair<std::unique_ptr<SqlDriverTx>, SqlError> Begin() override;
  bool AutoCommit() override;
  SqlError Close() override;

  // Runs a fixed command ("COMMIT", "ROLLBACK", ...) without arguments.
  SqlError ExecCommand(const char* command);
  // The engine's connection handle, null once closed.
  sqlite3* Handle() const { return handle_->db; }

 private:
  std::shared_ptr<SQLiteHandle> handle_;
};

// Registers the driver as "sqlite3" (no extensions, no hook). Idempotent and thread-safe; the
// store calls it before it opens the database.
void RegisterSqliteDriver();
