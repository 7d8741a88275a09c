// The interface that a database driver offers to the SQL layer (connections, transactions,
// prepared statements, row streams), and the registry of drivers by name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/SqlError.h"
#include "basekit/SqlValue.h"

// A stream of result rows of one statement; used by one holder at a time.
class SqlDriverRows {
 public:
  virtual ~SqlDriverRows() = default;
  virtual const std::vector<std::string>& Columns() = 0;
  // Fills dest (resized to the column count) with the next row and sets gotRow; at the end
  // of the rows gotRow is false and the error empty.
  virtual SqlError Next(std::vector<SqlValue>& dest, bool& gotRow) = 0;
  virtual SqlError Close() = 0;
};

class SqlDriverStmt {
 public:
  virtual ~SqlDriverStmt() = default;
  virtual int NumInput() = 0;
  virtual std::pair<SqlResult, SqlError> Exec(const SqlArgs& args) = 0;
  // The rows stay valid while the statement is open.
  virtual std::pair<std::unique_ptr<SqlDriverRows>, SqlError> Query(const SqlArgs& args) = 0;
  // A second close does nothing.
  virtual SqlError Close() = 0;
};

class SqlDriverTx {
 public:
  virtual ~SqlDriverTx() = default;
  virtual SqlError Commit() = 0;
  virtual SqlError Rollback() = 0;
};

// One connection; the pool gives it to one holder at a time.
class SqlDriverConn {
 public:
  virtual ~SqlDriverConn() = default;
  virtual std::pair<std::unique_ptr<SqlDriverStmt>, SqlError> Prepare(std::string_view sql) = 0;
  // Begins a write transaction.
  virtual std::pair<std::unique_ptr<SqlDriverTx>, SqlError> Begin() = 0;
  // True while no transaction is open on the connection.
  virtual bool AutoCommit() = 0;
  virtual SqlError Close() = 0;
};

class SqlDriver {
 public:
  virtual ~SqlDriver() = default;
  virtual std::pair<std::unique_ptr<SqlDriverConn>, SqlError> Open(const std::string& dsn) = 0;
};

// Registers the driver under the name; a name already taken gives an error and keeps the
// first driver. Thread-safe.
SqlError RegisterSqlDriver(const std::string& name, std::shared_ptr<SqlDriver> driver);
// The driver registered under the name, or null.
std::shared_ptr<SqlDriver> FindSqlDriver(const std::string& name);
