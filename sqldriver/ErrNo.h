// The SQLite driver's error value: an SQLite result code whose text is the engine's generic
// English message for it ("database is locked" for 5), as sqlite3_errstr gives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "basekit/SqlError.h"

class ErrNo {
 public:
  explicit ErrNo(int32_t code) : code_(code) {}
  int32_t Code() const { return code_; }
  std::string Error() const;
  operator SqlError() const { return SqlError(Error(), code_); }

 private:
  int32_t code_;
};

// One value for each primary result code from 1 (SQLITE_ERROR) to 28 (SQLITE_WARNING).
const std::array<ErrNo, 28>& SqliteErrNos();
