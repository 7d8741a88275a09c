// The database file "./tidewell2012.db" and the one way to it: OpenDb gives the shared handle
// and creates the file with its whole schema the first time; the start-up's writes to an
// existing file are made when they can, off the start. Also the store's calling pattern as scope guards.
#pragma once

#include <utility>

#include "basekit/SqlDB.h"

// The database file, relative to the working folder.
inline constexpr const char* kDbFile = "./tidewell2012.db";

// The shared handle (the thread's open transaction joined, or the plain SqlDB), the schema
// created first when the file did not exist or holds no table at all (empty, or cut short by a
// kill before its schema committed), in one transaction with the file's first write. On
// failure the handle is null and nothing needs closing; a file that this call created is
// removed again, so the next call tries afresh. The process's first open of an existing file
// only reads it (a failure names the file and says in Chinese what is wrong, keeping the
// engine's code: a lock held by another program is told by IsBusy) and fails where the file
// or its folder may not be written; the start-up steps it finds work for wait for
// FinishStartSteps, and the open succeeds: reading works meanwhile. Every call first judges the
// working folder and the files (JudgeDbFiles): what fails the rule is refused and never opened.
std::pair<SqlOpPtr, SqlError> OpenDb();

// The start-up's writes to an existing file, in the order they run: what files of older builds
// lack, and the sending marks that a crash left (those messages are tried again).
enum class StartStep {
  DeletedOrders,  // the record of deleted orders, with the crash's marks cleared
  Indexes,        // the indexes of the numbers that discovery looks up
};

// Tries the start-up steps still pending, in order up to `last`, until one fails; gives that
// failure (traced), none once every step up to `last` has landed (at once then, even while a
// later step is at work on another thread). Whatever needs a step runs
// this first and leaves its work for later while it fails. Outside any transaction.
SqlError FinishStartSteps(StartStep last = StartStep::Indexes);
// Whether a start-up step still has work; a step without work never opens a transaction.
bool StartStepsPending();

// Creates the schema on a database that holds no table, in one transaction (nothing where a
// table is there by then); raises the first failure after rolling back.
void DatabaseInit(SqlOp& db);

// The store's calling pattern: OpenDb (its failure raised) and Close on every way out.
class DbHandle {
 public:
  DbHandle();
  ~DbHandle();
  DbHandle(const DbHandle&) = delete;
  DbHandle& operator=(const DbHandle&) = delete;

  SqlOp* operator->() const { return db_.get(); }
  SqlOp& operator*() const { return *db_; }
  // True when the handle joined a transaction that this thread had open already.
  bool Joined() const { return dynamic_cast<SqlTx*>(db_.get()) != nullptr; }

 private:
  SqlOpPtr db_;
};

// A write on a handle: Begin (its failure raised); unless Commit ran, the write is rolled
// back when the scope ends, whichever way it ends.
class DbWrite {
 public:
  explicit DbWrite(SqlOp& db);
  ~DbWrite();
  DbWrite(const DbWrite&) = delete;
  DbWrite& operator=(const DbWrite&) = delete;

  SqlOp* operator->() const { return tx_.get(); }
  SqlOp& operator*() const { return *tx_; }
  // Ends the write; a failed commit is the caller's failure (nothing was stored).
  SqlError Commit();

 private:
  SqlOpPtr tx_;
  bool ended_ = false;
};
