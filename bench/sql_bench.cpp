// The cost of the SQL layer (shared handle, pool, driver) against raw sqlite3 calls doing the
// same work on the same kind of file: single-row inserts in one transaction, and autocommit
// reads that open and close the database around each statement as the store does. Prints the
// layer-to-raw cost ratio of both at the end.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

#include "basekit/SqlDB.h"
#include "sqldriver/SQLiteDriver.h"
#include "tests/fakes/TempDir.h"

namespace {

constexpr int kRowsPerTransaction = 1000;
constexpr int kReadRows = 100;
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;

// A database file with the table of a test, fresh for each benchmark.
struct BenchFile {
  BenchFile() {
    RegisterSqliteDriver();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER NOT NULL, v TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= kReadRows; ++i) {
      const std::string sql = "INSERT INTO t (n, v) VALUES (" + std::to_string(i) + ", 'row')";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
  TempDir dir;
  const std::string path = (dir.Path() / "tidewell2012.db").string();
};

sqlite3* RawOpen(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

void InsertsLayer(benchmark::State& state) {
  BenchFile file;
  const std::string text = "card-number-and-password";
  for (auto _ : state) {
    auto [db, err] = OpenDatabase("sqlite3", file.path);
    auto [tx, beginErr] = db->Begin();
    for (int i = 0; i < kRowsPerTransaction; ++i) {
      auto [res, execErr] = tx->Exec("INSERT INTO t (n, v) VALUES (?, ?)", {i, text});
      if (execErr) state.SkipWithError(execErr.what());
    }
    if (tx->Commit()) state.SkipWithError("commit failed");
    db->Close();
  }
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * kRowsPerTransaction,
                                                benchmark::Counter::kIsRate);
}

void InsertsRaw(benchmark::State& state) {
  BenchFile file;
  const std::string text = "card-number-and-password";
  for (auto _ : state) {
    sqlite3* db = RawOpen(file.path);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRowsPerTransaction; ++i) {
      // Prepared per statement, as the layer does: nothing is cached between statements.
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO t (n, v) VALUES (?, ?)", -1, &s, nullptr);
      sqlite3_bind_int(s, 1, i);
      sqlite3_bind_text(s, 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_finalize(s);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr)) state.SkipWithError("commit");
    sqlite3_close_v2(db);
  }
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * kRowsPerTransaction,
                                                benchmark::Counter::kIsRate);
}

void ReadsLayer(benchmark::State& state) {
  BenchFile file;
  int64_t id = 0;
  std::string v;
  for (auto _ : state) {
    auto [db, err] = OpenDatabase("sqlite3", file.path);
    int64_t n = 0;
    SqlError scanErr =
        db->QueryRow("SELECT n, v FROM t WHERE id = ?", {id % kReadRows + 1}).Scan(n, v);
    if (scanErr) state.SkipWithError(scanErr.what());
    db->Close();
    ++id;
  }
  state.counters["statements/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void ReadsRaw(benchmark::State& state) {
  BenchFile file;
  int64_t id = 0;
  std::string v;
  for (auto _ : state) {
    sqlite3* db = RawOpen(file.path);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT n, v FROM t WHERE id = ?", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, id % kReadRows + 1);
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("no row");
    benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
    v.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_bytes(s, 1));
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    ++id;
  }
  state.counters["statements/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Repeated and compared by the median of CPU time: the machine is shared, and the disk's
// syncs at each commit are the same for both sides.
BENCHMARK(ReadsRaw)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReadsLayer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(InsertsRaw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(InsertsLayer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The console report, remembering each benchmark's median CPU time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median")
        times[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* layer, const char* raw) {
    auto l = reporter.times.find(layer), r = reporter.times.find(raw);
    return l == reporter.times.end() || r == reporter.times.end() ? 0.0 : l->second / r->second;
  };
  std::printf(
      "layer/raw cost: inserts in one transaction %.2fx, open-read-close %.2fx (goal < 1.5x)\n",
      ratio("InsertsLayer", "InsertsRaw"), ratio("ReadsLayer", "ReadsRaw"));
  benchmark::Shutdown();
  return 0;
}
