/*
 * Keeps one shared database handle per process, counted by OpenDatabase and Close, and at most one
 * transaction per thread. A Begin on a thread that already has a transaction joins it and raises
 * its level. Only the outermost Commit reaches the pool. End hooks run after the real commit or
 * rollback, outside the locks.
 */
#include "basekit/SqlDB.h"

namespace {
// The module lock guards the shared handle and the open count. Lock order: the module lock,
// then a handle's txLock_.
std::mutex moduleLock;
std::shared_ptr<SqlDB> sharedDb;
int32_t openCount = 0;
}  // namespace

std::pair<SqlOpPtr, SqlError> OpenDatabase(const std::string& driverName,
                                           const std::string& dataSourceName) {
  std::lock_guard lock(moduleLock);
  // A thread inside a transaction gets that transaction back, with its level raised and the open
  // count unchanged.
  if (sharedDb) {
    {
      std::lock_guard txLock(sharedDb->txLock_);
      if (auto tx = sharedDb->JoinLocked()) return {tx, SqlError()};
    }
    ++openCount;
    return {sharedDb, SqlError()};
  }
  // The pool opens while the module lock is held, so two threads cannot both create the shared
  // handle.
  auto [pool, err] = SqlPool::Open(driverName, dataSourceName);
  if (err) return {nullptr, err};
  sharedDb = std::make_shared<SqlDB>(std::move(pool));
  openCount = 1;
  return {sharedDb, SqlError()};
}

int32_t SqlOpenCount() {
  std::lock_guard lock(moduleLock);
  return openCount;
}

// ---- SqlDB

SqlDB::SqlDB(std::shared_ptr<SqlPool> pool) : pool_(std::move(pool)) {}

// The caller holds txLock_. Each join must be matched by a Commit or Rollback.
std::shared_ptr<SqlTx> SqlDB::JoinLocked() {
  auto it = txs_.find(std::this_thread::get_id());
  if (it == txs_.end()) return nullptr;
  ++it->second->level_;
  return it->second;
}

std::pair<SqlOpPtr, SqlError> SqlDB::Begin() {
  {
    std::lock_guard lock(txLock_);
    if (auto tx = JoinLocked()) return {tx, SqlError()};
  }
  // The real begin may wait for another thread's transaction (busy timeout); it holds no lock
  // meanwhile, so that transaction can still end.
  auto [poolTx, err] = pool_->Begin();
  if (err) return {nullptr, err};
  const auto self = std::this_thread::get_id();
  auto tx = std::make_shared<SqlTx>(std::move(poolTx), shared_from_this(), self);
  std::lock_guard lock(txLock_);
  txs_[self] = tx;
  return {tx, SqlError()};
}

SqlError SqlDB::Close() {
  std::shared_ptr<SqlPool> closing;
  {
    std::lock_guard lock(moduleLock);
    // A handle already given back by its last holder must not close the one made since.
    if (sharedDb.get() != this) return SqlError(kSqlPoolClosed);
    // Other holders remain. Only the last one closes the pool, and it does so outside the module
    // lock.
    if (--openCount > 0) return {};
    sharedDb.reset();
    closing = pool_;
  }
  return closing->Close();
}

// The shared handle is no transaction; only a SqlTx commits or rolls back.
SqlError SqlDB::Commit() { return SqlError(kSqlUnsupported); }
SqlError SqlDB::Rollback() { return SqlError(kSqlUnsupported); }

std::pair<SqlResult, SqlError> SqlDB::Exec(std::string_view sql, const SqlArgs& args) {
  return pool_->Exec(sql, args);
}

std::pair<SqlRows, SqlError> SqlDB::Query(std::string_view sql, const SqlArgs& args) {
  return pool_->Query(sql, args);
}

SqlRow SqlDB::QueryRow(std::string_view sql, const SqlArgs& args) {
  return pool_->QueryRow(sql, args);
}

int32_t SqlDB::TxLevel() const {
  std::lock_guard lock(txLock_);
  auto it = txs_.find(std::this_thread::get_id());
  return it == txs_.end() ? 0 : it->second->level_;
}

// ---- SqlTx

SqlTx::SqlTx(std::shared_ptr<SqlPoolTx> tx, std::shared_ptr<SqlDB> db, std::thread::id owner)
    : tx_(std::move(tx)), db_(std::move(db)), owner_(owner) {}

std::pair<SqlOpPtr, SqlError> SqlTx::Begin() {
  std::lock_guard lock(db_->txLock_);
  if (level_ == 0) return {nullptr, SqlError(kSqlTxDone)};
  ++level_;
  return {shared_from_this(), SqlError()};
}

SqlError SqlTx::Commit() {
  std::vector<std::function<void(bool)>> hooks;
  {
    std::lock_guard lock(db_->txLock_);
    if (level_ == 0) return SqlError(kSqlTxDone);
    // Begin, Begin (level 2), Commit gives level 1 and writes nothing. A second Commit gives level
    // 0 and the real commit.
    if (--level_ > 0) return {};
    // Removing the transaction first lets this thread's next Begin start a fresh transaction.
    db_->txs_.erase(owner_);
    hooks.swap(hooks_);
  }
  SqlError err = tx_->Commit();
  // Hooks get true only when the pool's commit succeeded. They run outside the lock, so a hook may
  // begin another transaction.
  RunHooks(std::move(hooks), !err);
  return err;
}

SqlError SqlTx::Rollback() {
  std::vector<std::function<void(bool)>> hooks;
  {
    std::lock_guard lock(db_->txLock_);
    if (level_ == 0) return SqlError(kSqlTxDone);
    // A rollback at any level ends the whole transaction; a later Commit on it gives kSqlTxDone.
    level_ = 0;
    db_->txs_.erase(owner_);
    hooks.swap(hooks_);
  }
  SqlError err = tx_->Rollback();
  RunHooks(std::move(hooks), false);
  return err;
}

void SqlTx::OnEnd(std::function<void(bool committed)> hook) {
  {
    std::lock_guard lock(db_->txLock_);
    // A hook added while the transaction is open waits for its end.
    if (level_ > 0) {
      hooks_.push_back(std::move(hook));
      return;
    }
  }
  // Ended already: nothing more can be committed through it.
  hook(false);
}

void SqlTx::RunHooks(std::vector<std::function<void(bool)>> hooks, bool committed) {
  for (auto& hook : hooks) hook(committed);
}

std::pair<SqlResult, SqlError> SqlTx::Exec(std::string_view sql, const SqlArgs& args) {
  return tx_->Exec(sql, args);
}

std::pair<SqlRows, SqlError> SqlTx::Query(std::string_view sql, const SqlArgs& args) {
  return tx_->Query(sql, args);
}

SqlRow SqlTx::QueryRow(std::string_view sql, const SqlArgs& args) {
  return tx_->QueryRow(sql, args);
}
