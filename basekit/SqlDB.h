// The one shared database handle of the process and its nested transactions. Every store
// operation opens it with OpenDatabase (through the store's OpenDb) and gives it back with
// Close. A transaction belongs to the thread that began it: a nested open or Begin on that
// thread joins it and raises its level, only the outermost Commit really commits, and a
// Rollback at any depth ends it; other threads get the plain handle, whose statements run on
// their own pooled connections and wait for the transaction through the driver's busy timeout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "basekit/SqlError.h"
#include "basekit/SqlPool.h"
#include "basekit/SqlValue.h"

class SqlOp;
using SqlOpPtr = std::shared_ptr<SqlOp>;

// The handle that store and service code works through: the shared SqlDB or an open SqlTx.
class SqlOp {
 public:
  virtual ~SqlOp() = default;
  // Begins or joins a transaction; the handle is always a SqlTx.
  virtual std::pair<SqlOpPtr, SqlError> Begin() = 0;
  // Gives the handle back (on a SqlTx the same as Commit).
  virtual SqlError Close() = 0;
  virtual SqlError Commit() = 0;
  virtual std::pair<SqlResult, SqlError> Exec(std::string_view sql, const SqlArgs& args = {}) = 0;
  virtual std::pair<SqlRows, SqlError> Query(std::string_view sql, const SqlArgs& args = {}) = 0;
  virtual SqlRow QueryRow(std::string_view sql, const SqlArgs& args = {}) = 0;
  virtual SqlError Rollback() = 0;
  // Runs hook(committed) once the work done so far through this handle is settled: on a
  // transaction when its outermost Commit has succeeded (true) or when it was rolled back or
  // its commit failed (false); on the plain handle, whose statements commit on their own, at
  // once with true. Hooks run in the order given, on the thread that ends the transaction,
  // outside every lock of the handle. So an in-memory copy of a table follows the commit.
  virtual void OnEnd(std::function<void(bool committed)> hook) = 0;
};

// The message of Commit and Rollback on the plain shared handle.
inline constexpr const char* kSqlUnsupported = "不支持的方法！";

class SqlTx;

class SqlDB final : public SqlOp, public std::enable_shared_from_this<SqlDB> {
 public:
  explicit SqlDB(std::shared_ptr<SqlPool> pool);

  std::pair<SqlOpPtr, SqlError> Begin() override;
  SqlError Close() override;
  SqlError Commit() override;
  std::pair<SqlResult, SqlError> Exec(std::string_view sql, const SqlArgs& args = {}) override;
  std::pair<SqlRows, SqlError> Query(std::string_view sql, const SqlArgs& args = {}) override;
  SqlRow QueryRow(std::string_view sql, const SqlArgs& args = {}) override;
  SqlError Rollback() override;
  void OnEnd(std::function<void(bool committed)> hook) override { hook(true); }

  // The calling thread's transaction nesting level, 0 when it has none open.
  int32_t TxLevel() const;

 private:
  friend class SqlTx;
  friend std::pair<SqlOpPtr, SqlError> OpenDatabase(const std::string&, const std::string&);

  // Joins the calling thread's open transaction (level + 1), or gives null. Under txLock_.
  std::shared_ptr<SqlTx> JoinLocked();

  const std::shared_ptr<SqlPool> pool_;
  mutable std::mutex txLock_;
  // The open transaction of each thread that has one, with its level inside.
  std::unordered_map<std::thread::id, std::shared_ptr<SqlTx>> txs_;
};

class SqlTx final : public SqlOp, public std::enable_shared_from_this<SqlTx> {
 public:
  SqlTx(std::shared_ptr<SqlPoolTx> tx, std::shared_ptr<SqlDB> db, std::thread::id owner);

  // On a transaction that has ended, Begin, Commit, Close and Rollback fail with kSqlTxDone
  // and change nothing; its statements fail the same way.
  std::pair<SqlOpPtr, SqlError> Begin() override;
  SqlError Close() override { return Commit(); }
  SqlError Commit() override;
  std::pair<SqlResult, SqlError> Exec(std::string_view sql, const SqlArgs& args = {}) override;
  std::pair<SqlRows, SqlError> Query(std::string_view sql, const SqlArgs& args = {}) override;
  SqlRow QueryRow(std::string_view sql, const SqlArgs& args = {}) override;
  SqlError Rollback() override;
  void OnEnd(std::function<void(bool committed)> hook) override;

 private:
  friend class SqlDB;

  // Runs and drops the hooks taken when the transaction ended.
  static void RunHooks(std::vector<std::function<void(bool)>> hooks, bool committed);

  const std::shared_ptr<SqlPoolTx> tx_;
  const std::shared_ptr<SqlDB> db_;
  const std::thread::id owner_;
  int32_t level_ = 1;  // guarded by db_->txLock_; 0 once ended
  std::vector<std::function<void(bool)>> hooks_;  // guarded by db_->txLock_
};

// Gives the shared handle: the calling thread's open transaction joined (level + 1), else the
// SqlDB (open count + 1), made with a new pool of the named driver when none exists. Every
// handle received must be given back with Close exactly once.
std::pair<SqlOpPtr, SqlError> OpenDatabase(const std::string& driverName,
                                           const std::string& dataSourceName);
// The number of holders of the plain shared handle (0 when it is closed).
int32_t SqlOpenCount();
