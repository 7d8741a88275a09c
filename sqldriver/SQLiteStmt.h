// The SQLite driver's prepared statement, its row stream and its transaction: binding the
// argument values, mapping column values by their storage class and declared type.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basekit/SqlDriver.h"
#include "sqldriver/SQLiteDriver.h"

struct sqlite3_stmt;

class SQLiteStmt : public SqlDriverStmt {
 public:
  SQLiteStmt(std::shared_ptr<SQLiteHandle> c, sqlite3_stmt* s, std::string rest)
      : c_(std::move(c)), s_(s), t_(std::move(rest)) {}
  ~SQLiteStmt() override;

  int NumInput() override;
  std::pair<SqlResult, SqlError> Exec(const SqlArgs& args) override;
  std::pair<std::unique_ptr<SqlDriverRows>, SqlError> Query(const SqlArgs& args) override;
  SqlError Close() override;

  // The text after the first statement, trimmed; kept, never run.
  const std::string& Rest() const { return t_; }
  sqlite3_stmt* Handle() const { return s_; }
  bool Closed() const { return closed_; }

 private:
  SqlError Bind(const SqlArgs& args);

  std::shared_ptr<SQLiteHandle> c_;
  sqlite3_stmt* s_;
  std::string t_;
  bool closed_ = false;
};

// Valid while its statement is open.
class SQLiteRows : public SqlDriverRows {
 public:
  explicit SQLiteRows(SQLiteStmt& s);

  const std::vector<std::string>& Columns() override;
  SqlError Next(std::vector<SqlValue>& dest, bool& gotRow) override;
  SqlError Close() override;

 private:
  SQLiteStmt& s_;
  int nc_;
  std::vector<std::string> cols_;
  std::vector<std::string> decltype_;  // lower case, read at the first row
  bool decltypeRead_ = false;
};

// Valid while its connection is open.
class SQLiteTx : public SqlDriverTx {
 public:
  explicit SQLiteTx(SQLiteConn& c) : c_(c) {}
  SqlError Commit() override;
  SqlError Rollback() override;

 private:
  SQLiteConn& c_;
};
