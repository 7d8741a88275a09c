#include "sqldriver/SQLiteDriver.h"

#include <climits>
#include <mutex>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "basekit/BusyWait.h"
#include "basekit/String.h"
#include "sqldriver/ErrNo.h"
#include "sqldriver/SQLiteStmt.h"

namespace {
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// SQLite's own pauses between two looks at a lock, then 100 ms each, up to the timeout; a
// thread whose busy wait is cancelled (basekit/BusyWait.h) stops waiting at its next look.
int WaitWhileBusy(void*, int count) {
  constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kSteps = sizeof kDelays / sizeof kDelays[0];
  if (BusyWaitCancelled()) return 0;
  int delay = 0;
  int prior = 0;
  if (count < kSteps) {
    delay = kDelays[count];
    for (int i = 0; i < count; ++i) prior += kDelays[i];
  } else {
    delay = kDelays[kSteps - 1];
    prior = 228 + delay * (count - (kSteps - 1));  // 228: the table's sum before its last
  }
  if (prior + delay > kBusyTimeoutMs) {
    delay = kBusyTimeoutMs - prior;
    if (delay <= 0) return 0;
  }
  sqlite3_sleep(delay);
  return 1;
}

int OpenWithUri(const char* name, sqlite3** db) {
  return sqlite3_open_v2(name, db, kOpenFlags | SQLITE_OPEN_URI, nullptr);
}

// A database file that SQLite would create is created here first, readable by its owner
// only; SQLite gives its journal files the same mode. URI names and in-memory databases are
// left to SQLite.
void CreatePrivateFile(const std::string& dsn) {
  if (dsn.empty() || dsn == ":memory:" || dsn.rfind("file:", 0) == 0) return;
  const int fd = ::open(dsn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

SqlError LoadExtensions(sqlite3* db, const std::vector<std::string>& extensions) {
  int rc = sqlite3_enable_load_extension(db, 1);
  if (rc != SQLITE_OK) return ErrNo(rc);
  SqlError err;
  for (const std::string& name : extensions) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT load_extension(?);", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) {
      err = ErrNo(rc);
      break;
    }
  }
  rc = sqlite3_enable_load_extension(db, 0);
  if (!err && rc != SQLITE_OK) err = ErrNo(rc);
  return err;
}
}  // namespace

std::pair<std::unique_ptr<SqlDriverConn>, SqlError> SQLiteDriver::Open(const std::string& dsn) {
  if (sqlite3_threadsafe() == 0) {
    return {nullptr, SqlError("sqlite library was not compiled for thread-safe operation")};
  }
  CreatePrivateFile(dsn);
  sqlite3* db = nullptr;
  int rc = OpenWithUri(dsn.c_str(), &db);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return {nullptr, ErrNo(rc)};
  }
  if (!db) return {nullptr, SqlError("sqlite succeeded without returning a database")};
  auto conn = std::make_unique<SQLiteConn>(db);
  rc = sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
  if (rc != SQLITE_OK) return {nullptr, ErrNo(rc)};
  if (!Extensions.empty()) {
    if (SqlError err = LoadExtensions(db, Extensions)) return {nullptr, err};
  }
  if (ConnectHook) {
    if (SqlError err = ConnectHook(*conn)) return {nullptr, err};
  }
  return {std::move(conn), SqlError()};
}

// ---- SQLiteConn

SQLiteConn::~SQLiteConn() {
  if (handle_->db) sqlite3_close_v2(handle_->db);
}

std::pair<std::unique_ptr<SqlDriverStmt>, SqlError> SQLiteConn::Prepare(std::string_view sql) {
  if (sql.size() > INT_MAX) return {nullptr, ErrNo(SQLITE_TOOBIG)};
  sqlite3_stmt* s = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(handle_->db, sql.data(), static_cast<int>(sql.size()), &s, &tail);
  if (rc != SQLITE_OK) return {nullptr, ErrNo(rc)};
  String rest = tail ? String(std::string(tail, sql.data() + sql.size())) : String();
  return {std::make_unique<SQLiteStmt>(handle_, s, rest.TrimSpace()), SqlError()};
}

std::pair<std::unique_ptr<SqlDriverTx>, SqlError> SQLiteConn::Begin() {
  // A write transaction takes its lock at the begin, so a conflict shows here and never in the
  // middle of the work.
  if (SqlError err = ExecCommand("BEGIN IMMEDIATE")) return {nullptr, err};
  return {std::make_unique<SQLiteTx>(*this), SqlError()};
}

bool SQLiteConn::AutoCommit() { return sqlite3_get_autocommit(handle_->db) != 0; }

SqlError SQLiteConn::ExecCommand(const char* command) {
  const int rc = sqlite3_exec(handle_->db, command, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrNo(rc);
  return {};
}

SqlError SQLiteConn::Close() {
  const int rc = sqlite3_close_v2(handle_->db);
  if (rc != SQLITE_OK) return ErrNo(rc);
  handle_->db = nullptr;
  return {};
}

void RegisterSqliteDriver() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterSqlDriver("sqlite3", std::make_shared<SQLiteDriver>()); });
}
