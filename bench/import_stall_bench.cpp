// The windows during a large import: the card-item list of a category holding 500,000 card
// items is open while 500,000 pasted lines are imported through the import dialog, and its
// "刷新" is pressed every second until the import has ended and the list has been read
// again. A 2 ms timer on the UI thread records the longest time between two of its ticks
// from the press of "开始导入" on; prints that stall (goal: below 100 ms) and how the import
// and the refreshes went.
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/items/ItemImportJob.h"
#include "app/items/ItemImportText.h"
#include "app/items/ItemImportWin.h"
#include "app/items/ItemListWin.h"
#include "channels/MessageBox.h"
#include "store/Category.h"
#include "store/Item.h"
#include "store/StoreReset.h"
#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/ScriptedMessageBoxes.h"
#include "tests/fakes/TempDir.h"
#include "widgetkit/Controls.h"
#include "widgetkit/UiMessageBoxes.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kStocked = 500000;
constexpr int kImported = 500000;

std::string Lines(const char* prefix, int count) {
  std::string text;
  text.reserve(static_cast<size_t>(count) * 24);
  for (int i = 1; i <= count; ++i) {
    text += prefix + std::to_string(i) + "|PW" + std::to_string(7919LL * i % 1000003) + "\n";
  }
  return text;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ImportWithRefreshes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir(true);
    ResetStoreForTests();
    const int32_t cgId = AddCardCategory("点卡");
    if (GetItemInstance().AddMore(PlanItemImport(cgId, "|", Lines("OLD", kStocked)).Items)) {
      state.SkipWithError("cannot stock the category");
      return;
    }
    ScriptedMessageBoxes scripted;  // a box answers at once, as the seller's OK would
    UiMessageBoxes boxes(scripted);
    SetCurrentMessageBoxes(&boxes);

    QWidget owner;
    ItemListWin list(&owner);
    list.show();
    list.findChild<QComboBox*>("cglist")->setCurrentIndex(0);
    while (list.Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ItemImportWin import(&owner);
    import.move(420, 0);
    import.show();
    import.findChild<QComboBox*>("cg")->setCurrentIndex(0);
    import.findChild<QPlainTextEdit*>("text")->setPlainText(
        QString::fromStdString(Lines("NEW", kImported)));
    QCoreApplication::processEvents();

    Clock::time_point lastTick = Clock::now();
    Clock::duration longest{};
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, now - lastTick);
      lastTick = now;
    });
    int refreshes = 0;
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] {
      ++refreshes;
      list.findChild<QPushButton*>("refresh")->click();
    });

    state.ResumeTiming();
    const Clock::time_point started = Clock::now();
    lastTick = started;
    ticks.start(2);
    refresh.start(1000);
    import.findChild<QPushButton*>("save")->click();
    Clock::time_point imported{};
    while (true) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (imported == Clock::time_point{} && !import.Importing()) {
        imported = Clock::now();
        list.findChild<QPushButton*>("refresh")->click();  // one read after the import
        refresh.stop();
      }
      if (imported != Clock::time_point{} && !list.Busy()) break;
    }
    ticks.stop();
    state.PauseTiming();
    const CgInfo after = *GetCategoryInstance()->GetById(cgId);
    std::printf(
        "Import of %d lines into a category of %d with 刷新 every second: import %.0f ms, "
        "%d refreshes, %zu boxes, stock %d; longest UI stall %.1f ms (goal < 100 ms)\n",
        kImported, kStocked, Ms(imported - started), refreshes, scripted.Texts().size(),
        after.StoreTotalNum, Ms(longest));
    state.counters["longest_stall_ms"] = Ms(longest);
    SetCurrentMessageBoxes(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportWithRefreshes)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  StartupWidgetkit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Workers of the windows may still run: end without tearing down what they use.
  std::fflush(stdout);
  std::_Exit(0);
}
