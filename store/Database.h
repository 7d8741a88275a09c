// The database file "./tidewell2012.db" and the one way to it: OpenDb gives the shared handle
// and creates the file with its whole schema the first time. Also the store's calling pattern
// as scope guards, the raise-on-error helper and the trace line.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "basekit/Error.h"
#include "basekit/Log.h"
#include "basekit/SqlDB.h"

// The database file, relative to the working folder.
inline constexpr const char* kDbFile = "./tidewell2012.db";

// The shared handle (the thread's open transaction joined, or the plain SqlDB), the schema
// created first when the file did not exist. On failure the handle is null and nothing needs
// closing; a file that this call created is removed again, so the next call tries afresh.
std::pair<SqlOpPtr, SqlError> OpenDb();

// Creates the schema on a new, empty database in one transaction; raises the first failure
// after rolling back.
void DatabaseInit(SqlOp& db);

// Raises the error itself (not an Exception) when it is a failure.
void checkErr(const SqlError& err);
void checkErr(const Err& err);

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
  // Ends the write; a failed commit is the caller's failure (nothing was stored).
  SqlError Commit();

 private:
  SqlOpPtr tx_;
  bool ended_ = false;
};

// One value of a trace line in its default text form; texts are told apart because only
// neighbours that are both not texts get a blank between them.
struct TracePiece {
  std::string text;
  bool isText = false;
};

std::string TraceNumber(double v);
std::string TraceJoin(const std::vector<TracePiece>& pieces);

template <typename T>
TracePiece TraceRender(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return {std::string(std::string_view(v)), true};
  } else if constexpr (std::is_base_of_v<std::exception, T>) {
    return {v.what(), false};
  } else if constexpr (std::same_as<T, bool>) {
    return {v ? "true" : "false", false};
  } else if constexpr (std::is_integral_v<T>) {
    return {std::to_string(v), false};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {TraceNumber(v), false};
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    return v.has_value() ? TraceRender(*v) : TracePiece{"<nil>", false};
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "trace: no text form");
  }
}

// One diagnostic line on standard error: the local date and time, then the values.
template <typename... T>
void trace(const T&... values) {
  LogLine(TraceJoin({TraceRender(values)...}));
}

// Tests only: each store module registers, once, how to drop its process-wide instance;
// ResetStoreForTests runs them all (each finishes its module's pending work), so the next
// getter loads afresh from the database in the current working folder.
void RegisterStoreResetForTests(std::function<void()> reset);
void ResetStoreForTests();
