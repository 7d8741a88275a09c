// SQLite drivers registered under names of their own for tests, built with the driver's
// connect hook: a short busy timeout (so that lock conflicts fail in a fraction of a second
// instead of 5 s) and enforced foreign keys (so that a deferred violation fails a COMMIT).
#pragma once

#include <memory>
#include <mutex>

#include <sqlite3.h>

#include "sqldriver/ErrNo.h"
#include "sqldriver/SQLiteDriver.h"

inline constexpr const char* kShortBusyDriver = "sqlite3-short-busy";
inline constexpr int kShortBusyMs = 200;

inline void RegisterTestDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterSqliteDriver();
    auto driver = std::make_shared<SQLiteDriver>();
    driver->ConnectHook = [](SQLiteConn& conn) -> SqlError {
      if (int rc = sqlite3_busy_timeout(conn.Handle(), kShortBusyMs)) return ErrNo(rc);
      return conn.ExecCommand("PRAGMA foreign_keys = ON");
    };
    RegisterSqlDriver(kShortBusyDriver, driver);
  });
}
