// The start on files that make it work: the time from the program's process start to its main
// window shown, on a file of this build with 2,000,000 card items, on a file of an older build
// with as many (its indexes are built after the window shows, off the UI thread; goal: within
// 1.2x of the current file; also when the additions were in the file), and on a current file while another program holds its write lock
// (a reserved lock: reading works) or an exclusive lock (nothing can be read) for 8 s; the
// median of five starts each. The program runs on an X server of its own.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "basekit/Log.h"
#include "store/Database.h"
#include "store/StoreReset.h"
#include "tests/app/PublisherSite.h"
#include "tests/app/shell/ChildProcess.h"
#include "tests/fakes/TempDir.h"

namespace {
constexpr int64_t kCardItems = 2000000;
constexpr auto kLockHeld = std::chrono::seconds(8);
// Starts per case; the median is the figure (a shared machine's one slow start says little).
constexpr int kStarts = 5;

enum StartCase : int64_t { kCurrent, kOlder, kWriteLocked, kExclusivelyLocked };
const char* const kCaseNames[] = {"current file", "older file", "write lock held 8 s",
                                  "exclusive lock held 8 s"};

void Run(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    LogFatal(std::string(sql) + ": " + (message ? message : "?"));
  }
}

// A file of this build with the card items (half of them sent), made once; and its copy as an
// older build left it (no record of deleted orders, no indexes of the numbers).
const std::filesystem::path& Template(bool older) {
  static TempDir folder(false);
  static const std::filesystem::path current = [] {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    ResetStoreForTests();
    auto [db, err] = OpenDb();
    if (err) LogFatal(err.Message());
    db->Close();
    ResetStoreForTests();
    std::filesystem::current_path(before);
    sqlite3* raw = nullptr;
    const std::filesystem::path file = folder.Path() / "tidewell2012.db";
    sqlite3_open(file.c_str(), &raw);
    Run(raw, "INSERT INTO category (name, type, flg) VALUES ('点卡', 1, 1)");
    const std::string fill =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
        std::to_string(kCardItems) +
        ") INSERT INTO items (cg_id, data1, data2, data3, send_order_id) SELECT 1, 'card' || x, "
        "'pw' || x, '', CASE WHEN x % 2 THEN '' ELSE 'T' || x END FROM n";
    Run(raw, fill.c_str());
    sqlite3_close(raw);
    return file;
  }();
  static const std::filesystem::path old = [] {
    const std::filesystem::path file = folder.Path() / "older.db";
    std::filesystem::copy_file(current, file);
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    Run(raw, "DROP TABLE deleted_order; DROP INDEX send_order_id; DROP INDEX order_id");
    sqlite3_close(raw);
    return file;
  }();
  return older ? old : current;
}

// The older file's starts: the time until its additions were in the file.
std::vector<double> additionsMs;

// Starts the program on a copy of the file; the time until its main window is shown (it logs
// its first size then).
double MsToWindowShown(StartCase which) {
  TempDir dir(true);
  std::filesystem::copy_file(Template(which == kOlder), dir.Path() / "tidewell2012.db");
  sqlite3* other = nullptr;
  std::thread release;
  if (which == kWriteLocked || which == kExclusivelyLocked) {
    sqlite3_open("tidewell2012.db", &other);
    Run(other, which == kWriteLocked ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE");
  }
  PrivateDisplay display(dir.Path(), true);
  const auto log = dir.Path() / "program.log";
  const auto started = std::chrono::steady_clock::now();
  const pid_t program = SpawnProcess({TIDEWELL_PROGRAM}, log.string(),
                                     {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"});
  if (other) {
    release = std::thread([other, started] {
      std::this_thread::sleep_until(started + kLockHeld);
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    });
  }
  while (ReadFile(log).find(" 600 400") == std::string::npos &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (release.joinable()) release.join();
  if (which == kOlder) {
    // The older file's additions land behind the window, off the UI thread.
    sqlite3* reader = nullptr;
    sqlite3_open("tidewell2012.db", &reader);
    sqlite3_busy_timeout(reader, 5000);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      sqlite3_stmt* count = nullptr;
      sqlite3_prepare_v2(reader,
                         "SELECT count(*) FROM sqlite_master WHERE name IN ('send_order_id', "
                         "'order_id', 'deleted_order')",
                         -1, &count, nullptr);
      const bool landed = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == 3;
      sqlite3_finalize(count);
      if (landed || std::chrono::steady_clock::now() > giveUp) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sqlite3_close(reader);
    additionsMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  // What runs behind the window (the waiting start) has its time.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  StopProcess(program);
  return ms;
}

std::map<int64_t, double> shownMs;

void BM_StartToWindowShown(benchmark::State& state) {
  const auto which = static_cast<StartCase>(state.range(0));
  Template(true);  // made before the clock runs
  for (auto _ : state) {
    std::vector<double> starts;
    for (int n = 0; n < kStarts; ++n) starts.push_back(MsToWindowShown(which));
    std::sort(starts.begin(), starts.end());
    shownMs[which] = starts[kStarts / 2];
    state.SetIterationTime(shownMs[which] / 1000.0);
  }
  state.SetLabel(kCaseNames[which]);
}
BENCHMARK(BM_StartToWindowShown)
    ->Arg(kCurrent)
    ->Arg(kOlder)
    ->Arg(kWriteLocked)
    ->Arg(kExclusivelyLocked)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  PublisherSite::Get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto figure = [](StartCase which) {
    return shownMs.count(which) ? shownMs[which] : 0.0;
  };
  std::printf("Start to main window shown, %lld card items: current file %.0f ms, older file "
              "%.0f ms (%.2fx; goal within 1.2x)\n",
              static_cast<long long>(kCardItems), figure(kCurrent), figure(kOlder),
              figure(kCurrent) > 0 ? figure(kOlder) / figure(kCurrent) : 0.0);
  if (!additionsMs.empty()) {
    std::sort(additionsMs.begin(), additionsMs.end());
    std::printf("Older file: its indexes and record of deleted orders in the file %.0f ms after "
                "the start (built behind the window)\n",
                additionsMs[additionsMs.size() / 2]);
  }
  std::printf("Start to main window shown with another program's lock held 8 s: write lock "
              "%.0f ms, exclusive lock %.0f ms\n",
              figure(kWriteLocked), figure(kExclusivelyLocked));
  return 0;
}
