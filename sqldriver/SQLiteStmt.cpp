/*
 * Runs prepared statements for the SQLite driver. Exec and Query both go through Bind, which
 * resets the statement and binds the arguments from position 1. Exec steps once and reports the
 * last rowid and change count. Query hands back a SQLiteRows that steps the same statement on each
 * Next, mapping each column by its storage class refined by its declared type. Close finalises the
 * statement once and is called from the destructor too; a transaction commits or rolls back
 * through its connection's ExecCommand.
 */
#include "sqldriver/SQLiteStmt.h"

#include <climits>
#include <variant>

#include <sqlite3.h>

#include "basekit/Overload.h"
#include "sqldriver/ErrNo.h"
#include "sqldriver/SQLiteTime.h"

namespace {
// A step ends in SQLITE_ROW or SQLITE_DONE, so both count as success as well as SQLITE_OK.
bool IsStepOk(int rc) { return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE; }

int BindText(sqlite3_stmt* s, int i, const std::string& v) {
  // The engine takes the length as an int, so anything longer than INT_MAX fails as SQLITE_TOOBIG
  // before any bind.
  if (v.size() > INT_MAX) return SQLITE_TOOBIG;
  return sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

int BindBlob(sqlite3_stmt* s, int i, const SqlBytes& v) {
  if (v.size() > INT_MAX) return SQLITE_TOOBIG;
  // An empty list passes no data, which binds NULL.
  return sqlite3_bind_blob(s, i, v.empty() ? nullptr : v.data(), static_cast<int>(v.size()),
                           SQLITE_TRANSIENT);
}

// Maps each alternative of the value to its bind call; bool binds 1 or 0, and a time binds as the
// text that SqlTimeText gives.
int BindOne(sqlite3_stmt* s, int i, const SqlValue& value) {
  return std::visit(Overload{
                        [&](std::monostate) { return sqlite3_bind_null(s, i); },
                        [&](int64_t v) { return sqlite3_bind_int64(s, i, v); },
                        [&](int32_t v) { return sqlite3_bind_int(s, i, v); },
                        [&](bool v) { return sqlite3_bind_int(s, i, v ? 1 : 0); },
                        [&](double v) { return sqlite3_bind_double(s, i, v); },
                        [&](const std::string& v) { return BindText(s, i, v); },
                        [&](const SqlBytes& v) { return BindBlob(s, i, v); },
                        [&](const SqlTime& v) { return BindText(s, i, SqlTimeText(v)); },
                    },
                    value.Get());
}

// ASCII-only lower-casing, so declared types compare without regard to case; a null declared type,
// as for an expression column, becomes the empty string.
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

// ---- SQLiteStmt

SQLiteStmt::~SQLiteStmt() { Close(); }

int SQLiteStmt::NumInput() { return sqlite3_bind_parameter_count(s_); }

SqlError SQLiteStmt::Bind(const SqlArgs& args) {
  // Resetting first lets a statement that was stepped before be bound and run again; the engine's
  // reset does not clear earlier bindings, so a shorter argument list leaves the later parameters
  // at their old values.
  const int rc = sqlite3_reset(s_);
  if (!IsStepOk(rc)) return ErrNo(rc);
  // Argument i goes to parameter i + 1, because the engine counts parameters from 1.
  for (size_t i = 0; i < args.size(); ++i) {
    const int bound = BindOne(s_, static_cast<int>(i + 1), args[i]);
    if (bound != SQLITE_OK) return ErrNo(bound);
  }
  return {};
}

std::pair<SqlResult, SqlError> SQLiteStmt::Exec(const SqlArgs& args) {
  if (SqlError err = Bind(args)) return {{}, err};
  const int rc = sqlite3_step(s_);
  if (!IsStepOk(rc)) return {{}, ErrNo(rc)};
  // Both figures belong to the connection, so for a statement that inserts nothing the rowid is
  // that of the connection's latest insert.
  sqlite3* db = sqlite3_db_handle(s_);
  return {{sqlite3_last_insert_rowid(db), sqlite3_changes64(db)}, SqlError()};
}

std::pair<std::unique_ptr<SqlDriverRows>, SqlError> SQLiteStmt::Query(const SqlArgs& args) {
  if (SqlError err = Bind(args)) return {nullptr, err};
  // Nothing is stepped here; the first Next runs the query.
  return {std::make_unique<SQLiteRows>(*this), SqlError()};
}

SqlError SQLiteStmt::Close() {
  // A second Close, such as the destructor's after an explicit one, does nothing.
  if (closed_) return {};
  closed_ = true;
  // Finalised in any case: a statement outliving its connection keeps the engine's
  // connection alive until then.
  const int rc = sqlite3_finalize(s_);
  s_ = nullptr;
  // The shared handle is null once the connection has closed, so that case is reported only after
  // the finalise.
  if (!c_ || !c_->db) return SqlError("sqlite statement with already closed database connection");
  if (rc != SQLITE_OK) return ErrNo(rc);
  return {};
}

// ---- SQLiteRows

SQLiteRows::SQLiteRows(SQLiteStmt& s) : s_(s), nc_(sqlite3_column_count(s.Handle())) {}

const std::vector<std::string>& SQLiteRows::Columns() {
  // Names are read once and cached; a statement without result columns, or one already closed,
  // gives an empty list.
  if (cols_.empty() && nc_ > 0 && !s_.Closed()) {
    for (int i = 0; i < nc_; ++i) cols_.emplace_back(sqlite3_column_name(s_.Handle(), i));
  }
  return cols_;
}

SqlError SQLiteRows::Next(std::vector<SqlValue>& dest, bool& gotRow) {
  gotRow = false;
  sqlite3_stmt* s = s_.Handle();
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) {
    // With sqlite3_prepare_v2 the reset gives the failing step's code.
    const int code = sqlite3_reset(s);
    return ErrNo(code != SQLITE_OK ? code : rc);
  }
  if (!decltypeRead_) {
    for (int i = 0; i < nc_; ++i) decltype_.push_back(Lower(sqlite3_column_decltype(s, i)));
    decltypeRead_ = true;
  }
  dest.resize(nc_);
  for (int i = 0; i < nc_; ++i) {
    const std::string& declared = decltype_[i];
    // Only these two declared names make a column a time; any other name keeps the plain
    // storage-class value.
    const bool isTime = declared == "datetime" || declared == "timestamp";
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER: {
        const int64_t v = sqlite3_column_int64(s, i);
        // Any positive integer reads as true, so 2 is true while 0 and -1 are false.
        if (declared == "boolean") {
          dest[i] = v > 0;
        } else if (isTime) {
          // An integer time counts whole seconds, with zero nanoseconds.
          dest[i] = SqlTime{v, 0};
        } else {
          dest[i] = v;
        }
        break;
      }
      case SQLITE_FLOAT:
        dest[i] = sqlite3_column_double(s, i);
        break;
      case SQLITE_TEXT: {
        // Read by byte count: a zero byte inside the text is kept.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        std::string value(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
        if (isTime) {
          // A time text that fits no form becomes the zero time; the row does not fail.
          dest[i] = ParseSqliteTime(value);
        } else {
          dest[i] = std::move(value);
        }
        break;
      }
      case SQLITE_BLOB: {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
        const int n = sqlite3_column_bytes(s, i);
        // A zero-length blob reads as NULL, matching how an empty byte list is bound.
        if (data && n > 0) {
          dest[i] = SqlBytes(data, data + n);
        } else {
          dest[i] = nullptr;
        }
        break;
      }
      // SQLITE_NULL lands here.
      default:
        dest[i] = nullptr;
    }
  }
  gotRow = true;
  return {};
}

SqlError SQLiteRows::Close() {
  // A finalised statement has a null handle, so there is nothing to reset.
  if (s_.Closed()) return {};
  const int rc = sqlite3_reset(s_.Handle());
  if (rc != SQLITE_OK) return ErrNo(rc);
  return {};
}

// ---- SQLiteTx

SqlError SQLiteTx::Commit() { return c_.ExecCommand("COMMIT"); }
SqlError SQLiteTx::Rollback() { return c_.ExecCommand("ROLLBACK"); }
