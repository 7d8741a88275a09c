// A second, raw SQLite connection to a test's database file, for checking from outside the SQL
// layer what has really been committed, and for holding locks against it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

class RawDb {
 public:
  explicit RawDb(const std::string& path, int busyTimeoutMs = 0) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error("raw open failed: " + path);
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs statements; gives the engine's result code.
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // The first column of the first row as text ("" when there is none).
  std::string Text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("raw prepare failed: ") + sqlite3_errmsg(db_));
    }
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW && sqlite3_column_text(s, 0)) {
      out.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                 sqlite3_column_bytes(s, 0));
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error("raw step failed");
    return out;
  }
  int64_t Int(const std::string& sql) { return std::stoll("0" + Text(sql)); }

  sqlite3* Handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};
