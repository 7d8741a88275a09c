// The shell's start-up and order list, in one run: the time from the program's process start
// to its main window shown and the resident memory of the idle program (the process alone and
// with its browser helper processes), with an empty database and with 100,000 orders; then
// the time to show a page of the order list at page 1 and at the last page with 100,000
// orders (goal: under 50 ms each). The program runs on an X server of its own, its notice
// pane served by the loopback fake of the window tests.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "app/shell/MWindow.h"
#include "app/shell/OrderPaging.h"
#include "bench/SizeRatio.h"
#include "store/Database.h"
#include "store/StoreReset.h"
#include "tests/app/OrderRows.h"
#include "tests/app/PublisherSite.h"
#include "tests/app/shell/ChildProcess.h"
#include "tests/fakes/TempDir.h"
#include "widgetkit/Controls.h"

namespace {
constexpr int64_t kManyOrders = 100000;

// VmRSS of one process in KiB, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The resident memory of the process and all its descendants.
long TreeResidentKiB(pid_t root) {
  long total = ResidentKiB(root);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == root) {
      total += TreeResidentKiB(std::stoi(name));
    }
  }
  return total;
}

struct StartFigures {
  double shownMs = 0;
  long idleKiB = 0;
  long idleTreeKiB = 0;
};

// Starts the program in a folder holding that many orders; the window is shown when it logs
// its first size.
StartFigures StartProgram(int64_t orders) {
  StartFigures figures;
  TempDir dir(true);
  ResetStoreForTests();
  {
    auto [db, err] = OpenDb();
    if (err) LogFatal(err.Message());
    db->Close();
  }
  if (orders > 0) SeedOrders(orders);
  ResetStoreForTests();
  PrivateDisplay display(dir.Path(), true);
  const auto log = dir.Path() / "program.log";
  const auto started = std::chrono::steady_clock::now();
  const pid_t program = SpawnProcess({TIDEWELL_PROGRAM}, log.string(),
                                     {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"});
  while (ReadFile(log).find(" 600 400") == std::string::npos &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  figures.shownMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              started)
                        .count();
  // Idle: the notice page loaded, nothing else going on.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  figures.idleKiB = ResidentKiB(program);
  figures.idleTreeKiB = TreeResidentKiB(program);
  StopProcess(program);
  return figures;
}

StartFigures emptyStart, fullStart;

void BM_StartToWindowShown(benchmark::State& state) {
  StartFigures& figures = state.range(0) == 0 ? emptyStart : fullStart;
  for (auto _ : state) {
    figures = StartProgram(state.range(0));
    state.SetIterationTime(figures.shownMs / 1000.0);
  }
  state.counters["idle_rss_MiB"] = figures.idleKiB / 1024.0;
  state.counters["idle_rss_with_helpers_MiB"] = figures.idleTreeKiB / 1024.0;
}
BENCHMARK(BM_StartToWindowShown)->Arg(0)->Arg(kManyOrders)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr int32_t kLastPage = static_cast<int32_t>((kManyOrders + kOrdersPerPage - 1) / kOrdersPerPage);

// This process's own application on an X server of its own, over a folder with 100,000
// orders; made once, when the page benchmark first runs.
void PreparePageBenchmark() {
  static bool ready = [] {
    static TempDir folder(true);
    static PrivateDisplay display(folder.Path(), false);
    setenv("DISPLAY", display.Name().c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "shell_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    StartupWidgetkit();
    ResetStoreForTests();
    auto [db, err] = OpenDb();
    if (err) LogFatal(err.Message());
    db->Close();
    SeedOrders(kManyOrders);
    return true;
  }();
  (void)ready;
}

// The main window over 100,000 orders, showing the same page (1 or the last) again and again:
// the page count, the page's query, the table's fill and sort, and the repaint.
void BM_ShowOrderPage(benchmark::State& state) {
  PreparePageBenchmark();
  const int32_t page = static_cast<int32_t>(state.range(0));
  MWindow window(orderInstance(), page);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    window.FlushOrderList(PageMove::Refresh);
    while (window.OrderListBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    window.repaint();
    if (window.LastShown().page != page) state.SkipWithError("wrong page shown");
  }
}
BENCHMARK(BM_ShowOrderPage)->Arg(1)->Arg(kLastPage)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  PublisherSite::Get();
  std::map<int64_t, double> secondsBySize = RunBenchmarksBySize(&argc, argv);
  std::printf("Start to main window shown: empty database %.0f ms, %lld orders %.0f ms\n",
              emptyStart.shownMs, static_cast<long long>(kManyOrders), fullStart.shownMs);
  std::printf("Idle resident memory: empty database %.1f MiB (%.1f MiB with browser helpers), "
              "%lld orders %.1f MiB (%.1f MiB with browser helpers)\n",
              emptyStart.idleKiB / 1024.0, emptyStart.idleTreeKiB / 1024.0,
              static_cast<long long>(kManyOrders), fullStart.idleKiB / 1024.0,
              fullStart.idleTreeKiB / 1024.0);
  if (secondsBySize.count(1) && secondsBySize.count(kLastPage)) {
    std::printf("Show a page of %lld orders: page 1 %.2f ms, last page (%d) %.2f ms (goal < 50 ms)\n",
                static_cast<long long>(kManyOrders), secondsBySize[1] * 1e3, kLastPage,
                secondsBySize[kLastPage] * 1e3);
  }
  return 0;
}
