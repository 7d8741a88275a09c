#include "basekit/SqlPool.h"

#include <algorithm>

// A pooled connection. Every driver call on it holds mu: a transaction's statements may come
// from several threads, and a stale cursor or transaction may still look at it after it went
// back to the pool (it then sees that it has ended and calls nothing).
struct SqlPooledConn {
  explicit SqlPooledConn(std::unique_ptr<SqlDriverConn> c) : driver(std::move(c)) {}
  std::unique_ptr<SqlDriverConn> driver;
  std::mutex mu;
};

struct SqlRowsState {
  std::shared_ptr<SqlPool> pool;
  std::shared_ptr<SqlPooledConn> conn;
  bool ownsConn = false;  // gives the connection back on close (not through a transaction)
  std::unique_ptr<SqlDriverStmt> stmt;
  std::unique_ptr<SqlDriverRows> rows;  // declared after stmt: destroyed before it
  std::vector<SqlValue> current;
  bool hasRow = false;
  bool closed = false;
  SqlError err;

  // Closes the rows and their statement; true when this call closed them. Holds conn->mu.
  bool CloseLocked(SqlError* closeErr) {
    if (closed) return false;
    closed = true;
    hasRow = false;
    SqlError rowsErr = rows->Close();
    SqlError stmtErr = stmt->Close();
    if (closeErr) *closeErr = rowsErr ? rowsErr : stmtErr;
    return true;
  }
};

namespace {
SqlError CheckArgCount(SqlDriverStmt& stmt, const SqlArgs& args) {
  const int want = stmt.NumInput();
  if (want >= 0 && static_cast<size_t>(want) != args.size()) {
    return SqlError("sql: expected " + std::to_string(want) + " arguments, got " +
                    std::to_string(args.size()));
  }
  return {};
}

// Prepares, runs and finalises one statement. Holds conn.mu.
std::pair<SqlResult, SqlError> ExecOn(SqlPooledConn& conn, std::string_view sql,
                                      const SqlArgs& args) {
  auto [stmt, err] = conn.driver->Prepare(sql);
  if (err) return {{}, err};
  std::pair<SqlResult, SqlError> result;
  result.second = CheckArgCount(*stmt, args);
  if (!result.second) result = stmt->Exec(args);
  SqlError closeErr = stmt->Close();
  if (!result.second && closeErr) result.second = closeErr;
  return result;
}

// Prepares a statement and starts its query. Holds conn->mu.
std::pair<std::shared_ptr<SqlRowsState>, SqlError> QueryOn(std::shared_ptr<SqlPool> pool,
                                                           std::shared_ptr<SqlPooledConn> conn,
                                                           bool ownsConn, std::string_view sql,
                                                           const SqlArgs& args) {
  auto [stmt, err] = conn->driver->Prepare(sql);
  if (err) return {nullptr, err};
  err = CheckArgCount(*stmt, args);
  std::unique_ptr<SqlDriverRows> rows;
  if (!err) std::tie(rows, err) = stmt->Query(args);
  if (err) {
    stmt->Close();
    return {nullptr, err};
  }
  auto state = std::make_shared<SqlRowsState>();
  state->pool = std::move(pool);
  state->conn = std::move(conn);
  state->ownsConn = ownsConn;
  state->stmt = std::move(stmt);
  state->rows = std::move(rows);
  return {state, SqlError()};
}
}  // namespace

// ---- SqlRows

SqlRows::SqlRows(std::shared_ptr<SqlRowsState> state) : state_(std::move(state)) {}

SqlRows& SqlRows::operator=(SqlRows&& other) noexcept {
  if (this != &other) {
    Close();
    state_ = std::move(other.state_);
  }
  return *this;
}

SqlRows::~SqlRows() { Close(); }

bool SqlRows::Next() {
  if (!state_) return false;
  bool ended = false;
  {
    std::lock_guard lock(state_->conn->mu);
    if (state_->closed) return false;
    bool gotRow = false;
    SqlError err = state_->rows->Next(state_->current, gotRow);
    if (!err && gotRow) {
      state_->hasRow = true;
      return true;
    }
    state_->err = err;
    ended = state_->CloseLocked(nullptr);
  }
  if (ended && state_->ownsConn) state_->pool->Release(state_->conn);
  return false;
}

SqlError SqlRows::ScanInto(const SqlDest* dests, size_t count) {
  if (!state_) return SqlError("sql: Rows are closed");
  std::lock_guard lock(state_->conn->mu);
  if (state_->closed) return SqlError("sql: Rows are closed");
  if (!state_->hasRow) return SqlError("sql: Scan called without calling Next");
  if (count != state_->current.size()) {
    return SqlError("sql: expected " + std::to_string(state_->current.size()) +
                    " destination arguments in Scan, not " + std::to_string(count));
  }
  for (size_t i = 0; i < count; ++i) {
    if (SqlError err = SqlConvertAssign(state_->current[i], dests[i])) {
      const auto& names = state_->rows->Columns();
      const std::string name = i < names.size() ? names[i] : "";
      return SqlError("sql: Scan error on column index " + std::to_string(i) + ", name \"" + name +
                      "\": " + err.Message());
    }
  }
  return {};
}

SqlError SqlRows::Err() const { return state_ ? state_->err : SqlError(); }

std::vector<std::string> SqlRows::Columns() const {
  if (!state_) return {};
  std::lock_guard lock(state_->conn->mu);
  if (state_->closed) return {};
  return state_->rows->Columns();
}

SqlError SqlRows::Close() {
  if (!state_) return {};
  SqlError err;
  bool closedNow = false;
  {
    std::lock_guard lock(state_->conn->mu);
    closedNow = state_->CloseLocked(&err);
  }
  if (closedNow && state_->ownsConn) state_->pool->Release(state_->conn);
  return err;
}

// ---- SqlRow

SqlError SqlRow::ScanInto(const SqlDest* dests, size_t count) {
  if (err_) return err_;
  if (!rows_.Next()) {
    SqlError err = rows_.Err();
    return err ? err : SqlError::NoRow();
  }
  SqlError err = rows_.ScanInto(dests, count);
  SqlError closeErr = rows_.Close();
  return err ? err : closeErr;
}

// ---- SqlPoolTx

SqlPoolTx::SqlPoolTx(std::shared_ptr<SqlPool> pool, std::shared_ptr<SqlPooledConn> conn,
                     std::unique_ptr<SqlDriverTx> tx)
    : pool_(std::move(pool)), conn_(std::move(conn)), tx_(std::move(tx)) {}

// A transaction that nobody ended must not keep its connection from the pool.
SqlPoolTx::~SqlPoolTx() { End(false); }

SqlError SqlPoolTx::UsableLocked() {
  if (!tx_) return SqlError(kSqlTxDone);
  if (!engineEnded_ && conn_->driver->AutoCommit()) engineEnded_ = SqlError(kSqlTxEnded);
  return engineEnded_;
}

void SqlPoolTx::NoteFailureLocked(const SqlError& err) {
  // A write error or a full disk may make the engine roll the whole transaction back: from
  // then on nothing of it may run on its own, in autocommit mode.
  if (err && !engineEnded_ && conn_->driver->AutoCommit()) {
    engineEnded_ = SqlError(std::string(kSqlTxEnded) + ": " + err.Message(), err.Code());
  }
}

std::pair<SqlResult, SqlError> SqlPoolTx::Exec(std::string_view sql, const SqlArgs& args) {
  std::lock_guard lock(conn_->mu);
  if (SqlError err = UsableLocked()) return {{}, err};
  auto result = ExecOn(*conn_, sql, args);
  NoteFailureLocked(result.second);
  return result;
}

std::pair<SqlRows, SqlError> SqlPoolTx::Query(std::string_view sql, const SqlArgs& args) {
  std::lock_guard lock(conn_->mu);
  if (SqlError err = UsableLocked()) return {SqlRows(), err};
  auto [state, err] = QueryOn(pool_, conn_, false, sql, args);
  NoteFailureLocked(err);
  if (err) return {SqlRows(), err};
  std::erase_if(rows_, [](const std::weak_ptr<SqlRowsState>& r) { return r.expired(); });
  rows_.push_back(state);
  return {SqlRows(state), SqlError()};
}

SqlRow SqlPoolTx::QueryRow(std::string_view sql, const SqlArgs& args) {
  auto [rows, err] = Query(sql, args);
  return SqlRow(std::move(rows), err);
}

SqlError SqlPoolTx::Commit() { return End(true); }
SqlError SqlPoolTx::Rollback() { return End(false); }

SqlError SqlPoolTx::End(bool commit) {
  SqlError err;
  {
    std::lock_guard lock(conn_->mu);
    if (!tx_) return SqlError(kSqlTxDone);
    // Cursors still open would keep the statement busy on a connection that moves on.
    for (auto& weak : rows_) {
      if (auto rows = weak.lock()) {
        if (rows->CloseLocked(nullptr)) rows->err = SqlError(kSqlTxDone);
      }
    }
    rows_.clear();
    if (UsableLocked()) {
      // The engine has rolled it back already: nothing is left to commit or roll back.
      if (commit) err = engineEnded_;
    } else {
      err = commit ? tx_->Commit() : tx_->Rollback();
      // A commit that failed may leave the transaction open; it must not reach the next user.
      if (commit && err && !conn_->driver->AutoCommit()) tx_->Rollback();
    }
    tx_.reset();
  }
  pool_->Release(conn_);
  return err;
}

// ---- SqlPool

SqlPool::SqlPool(std::shared_ptr<SqlDriver> driver, std::string dsn)
    : driver_(std::move(driver)), dsn_(std::move(dsn)) {}

std::pair<std::shared_ptr<SqlPool>, SqlError> SqlPool::Open(const std::string& driverName,
                                                            const std::string& dsn) {
  auto driver = FindSqlDriver(driverName);
  if (!driver) {
    return {nullptr, SqlError("sql: unknown driver \"" + driverName + "\" (forgotten import?)")};
  }
  return {std::make_shared<SqlPool>(std::move(driver), dsn), SqlError()};
}

std::pair<std::shared_ptr<SqlPooledConn>, SqlError> SqlPool::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return {nullptr, SqlError(kSqlPoolClosed)};
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return {conn, SqlError()};
    }
    ++open_;
  }
  // Opening touches the file; other users of the pool need not wait for it.
  auto [driverConn, err] = driver_->Open(dsn_);
  if (err) {
    std::lock_guard lock(mu_);
    --open_;
    return {nullptr, err};
  }
  return {std::make_shared<SqlPooledConn>(std::move(driverConn)), SqlError()};
}

void SqlPool::Release(const std::shared_ptr<SqlPooledConn>& conn) {
  // A connection still inside a transaction would hand it to the next user: drop it.
  const bool clean = conn->driver->AutoCommit();
  {
    std::lock_guard lock(mu_);
    if (clean && !closed_ && idle_.size() < kMaxIdle) {
      idle_.push_back(conn);
      return;
    }
    --open_;
  }
  std::lock_guard lock(conn->mu);
  conn->driver->Close();
}

std::pair<SqlResult, SqlError> SqlPool::Exec(std::string_view sql, const SqlArgs& args) {
  auto [conn, err] = Acquire();
  if (err) return {{}, err};
  std::pair<SqlResult, SqlError> result;
  {
    std::lock_guard lock(conn->mu);
    result = ExecOn(*conn, sql, args);
  }
  Release(conn);
  return result;
}

std::pair<SqlRows, SqlError> SqlPool::Query(std::string_view sql, const SqlArgs& args) {
  auto [conn, err] = Acquire();
  if (err) return {SqlRows(), err};
  std::shared_ptr<SqlRowsState> state;
  {
    std::lock_guard lock(conn->mu);
    std::tie(state, err) = QueryOn(shared_from_this(), conn, true, sql, args);
  }
  if (err) {
    Release(conn);
    return {SqlRows(), err};
  }
  return {SqlRows(std::move(state)), SqlError()};
}

SqlRow SqlPool::QueryRow(std::string_view sql, const SqlArgs& args) {
  auto [rows, err] = Query(sql, args);
  return SqlRow(std::move(rows), err);
}

std::pair<std::shared_ptr<SqlPoolTx>, SqlError> SqlPool::Begin() {
  auto [conn, err] = Acquire();
  if (err) return {nullptr, err};
  std::unique_ptr<SqlDriverTx> tx;
  {
    std::lock_guard lock(conn->mu);
    std::tie(tx, err) = conn->driver->Begin();
  }
  if (err) {
    Release(conn);
    return {nullptr, err};
  }
  return {std::make_shared<SqlPoolTx>(shared_from_this(), conn, std::move(tx)), SqlError()};
}

SqlError SqlPool::Close() {
  std::vector<std::shared_ptr<SqlPooledConn>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    open_ -= static_cast<int>(idle.size());
  }
  SqlError first;
  for (auto& conn : idle) {
    std::lock_guard lock(conn->mu);
    SqlError err = conn->driver->Close();
    if (err && !first) first = err;
  }
  return first;
}

SqlPoolStats SqlPool::Stats() const {
  std::lock_guard lock(mu_);
  return {open_, static_cast<int>(idle_.size())};
}
