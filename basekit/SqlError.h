// The error value of the SQL layer and its drivers: either no error, or a message with the
// driver's result code (0 when it has none). Failures are returned, never thrown; the store's
// checkErr raises the value itself, which is why it is the system's Error.
#pragma once

#include <cstdint>
#include <string>

#include "basekit/Error.h"

class SqlError : public Error {
 public:
  // No error.
  SqlError() : Error("") {}
  explicit SqlError(std::string message, int32_t code = 0);

  // The distinct error of a one-row query that found no row: "sql: no rows in result set".
  static SqlError NoRow();

  // True when this is a failure.
  explicit operator bool() const { return failed_; }
  bool IsNoRow() const { return noRow_; }
  const std::string& Message() const { return message_; }
  int32_t Code() const { return code_; }

 private:
  std::string message_;
  int32_t code_ = 0;
  bool failed_ = false;
  bool noRow_ = false;
};

// The message of statements through a transaction that has already ended.
inline constexpr const char* kSqlTxDone =
    "sql: transaction has already been committed or rolled back";
// The message of statements through a transaction that the engine rolled back on its own (a
// write error or a full disk), followed by the failure that ended it.
inline constexpr const char* kSqlTxEnded = "transaction ended";
// The message of statements through a closed connection pool.
inline constexpr const char* kSqlPoolClosed = "sql: database is closed";
