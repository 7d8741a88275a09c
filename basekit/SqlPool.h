// The generic SQL layer: a pool of connections of one registered driver, opened lazily and
// without limit, with statements in autocommit mode, transactions that hold one connection
// until they end, row cursors that hold their connection until closed, one-row results with
// a distinct "no row" error, and typed scans.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/SqlDriver.h"
#include "basekit/SqlError.h"
#include "basekit/SqlScan.h"
#include "basekit/SqlValue.h"

struct SqlPooledConn;
struct SqlRowsState;

// A cursor over the rows of one query. Move-only; it closes itself when destroyed. Through a
// transaction, its rows are closed when the transaction ends.
class SqlRows {
 public:
  SqlRows() = default;
  explicit SqlRows(std::shared_ptr<SqlRowsState> state);
  SqlRows(SqlRows&&) noexcept = default;
  SqlRows& operator=(SqlRows&& other) noexcept;
  ~SqlRows();

  // Steps to the next row; false at the end, on a failure (see Err) or once closed.
  bool Next();
  // Stores the current row's columns, in order, into the variables.
  template <typename... T>
  SqlError Scan(T&... dest) {
    const SqlDest dests[] = {SqlDest(&dest)...};
    return ScanInto(dests, sizeof...(T));
  }
  SqlError ScanInto(const SqlDest* dests, size_t count);
  // The failure that ended the rows early, if any.
  SqlError Err() const;
  std::vector<std::string> Columns() const;
  // Gives the connection back; a second close does nothing.
  SqlError Close();

 private:
  std::shared_ptr<SqlRowsState> state_;
};

// The result of a query for one row: its first row, the distinct "no row" error or the
// query's own error, reported by Scan.
class SqlRow {
 public:
  SqlRow(SqlRows rows, SqlError err) : rows_(std::move(rows)), err_(std::move(err)) {}
  template <typename... T>
  SqlError Scan(T&... dest) {
    const SqlDest dests[] = {SqlDest(&dest)...};
    return ScanInto(dests, sizeof...(T));
  }
  SqlError ScanInto(const SqlDest* dests, size_t count);

 private:
  SqlRows rows_;
  SqlError err_;
};

class SqlPool;

// One transaction of the pool, on one connection from its begin until it ends. Its methods
// may be called from several threads; they run one at a time. Once ended, everything fails
// with kSqlTxDone and touches no connection. When the engine itself ended it (a write error
// or a full disk rolled it back), every later statement and the commit fail with kSqlTxEnded
// and nothing runs on its own; the rollback then only gives the connection back.
class SqlPoolTx {
 public:
  SqlPoolTx(std::shared_ptr<SqlPool> pool, std::shared_ptr<SqlPooledConn> conn,
            std::unique_ptr<SqlDriverTx> tx);
  ~SqlPoolTx();

  std::pair<SqlResult, SqlError> Exec(std::string_view sql, const SqlArgs& args = {});
  std::pair<SqlRows, SqlError> Query(std::string_view sql, const SqlArgs& args = {});
  SqlRow QueryRow(std::string_view sql, const SqlArgs& args = {});
  // A failed commit rolls the connection back (or drops it) before it serves anything else.
  SqlError Commit();
  SqlError Rollback();

 private:
  SqlError End(bool commit);
  // kSqlTxDone once ended, kSqlTxEnded once the engine ended it, else no error. Holds the
  // connection's lock.
  SqlError UsableLocked();
  // Records that the engine ended the transaction when a failed statement left the
  // connection in autocommit mode. Holds the connection's lock.
  void NoteFailureLocked(const SqlError& err);

  std::shared_ptr<SqlPool> pool_;
  std::shared_ptr<SqlPooledConn> conn_;
  std::unique_ptr<SqlDriverTx> tx_;  // null once ended; guarded by the connection's lock
  std::vector<std::weak_ptr<SqlRowsState>> rows_;
  SqlError engineEnded_;  // guarded by the connection's lock
};

struct SqlPoolStats {
  int OpenConnections = 0;  // idle and in use
  int Idle = 0;
};

class SqlPool : public std::enable_shared_from_this<SqlPool> {
 public:
  // Opens no connection; fails only for a driver name that is not registered.
  static std::pair<std::shared_ptr<SqlPool>, SqlError> Open(const std::string& driverName,
                                                            const std::string& dsn);

  std::pair<SqlResult, SqlError> Exec(std::string_view sql, const SqlArgs& args = {});
  std::pair<SqlRows, SqlError> Query(std::string_view sql, const SqlArgs& args = {});
  SqlRow QueryRow(std::string_view sql, const SqlArgs& args = {});
  // Begins a write transaction on a connection of its own.
  std::pair<std::shared_ptr<SqlPoolTx>, SqlError> Begin();
  // Closes the idle connections at once; one in use is closed when given back. Afterwards
  // every call fails with kSqlPoolClosed.
  SqlError Close();
  SqlPoolStats Stats() const;

  // Used by SqlPool's own cursors and transactions.
  void Release(const std::shared_ptr<SqlPooledConn>& conn);

  SqlPool(std::shared_ptr<SqlDriver> driver, std::string dsn);

 private:
  std::pair<std::shared_ptr<SqlPooledConn>, SqlError> Acquire();

  static constexpr size_t kMaxIdle = 2;
  const std::shared_ptr<SqlDriver> driver_;
  const std::string dsn_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<SqlPooledConn>> idle_;
  int open_ = 0;
  bool closed_ = false;
};
