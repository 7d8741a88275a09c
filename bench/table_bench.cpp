// Filling a widgetkit table as the list windows do (clear, one AddRowData per record, then
// the sort on the id column, descending), with the view shown, for 1,000 and 10,000 rows;
// and as the listing-binding dialog does (check boxes, redrawing suspended, every other row
// checked as it is added) for 1,000, 10,000 and 100,000 rows. Prints the times and the
// ratios of 10,000 to 1,000 rows, which should stay near 10 (goal: at most 12), since a fill
// sorts once and finds a row by its insertion number at once; and the 100,000-row checked
// fill (goal: below 1 s).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/SizeRatio.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Table.h"

namespace {
Table* table = nullptr;
Table* checkTable = nullptr;

void BM_FillTable(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    table->ClearRowData();
    for (int id = 1; id <= rows; ++id) {
      table->AddRowData(id, "CARD-" + std::to_string(id), "密码", id % 3 ? "未发送" : "已发送");
    }
    table->Model()->Sort(0, Qt::DescendingOrder);
    QCoreApplication::processEvents();  // the view draws the filled table
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FillTable)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FillCheckedTable(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    checkTable->setUpdatesEnabled(false);
    checkTable->ClearRowData();
    for (int row = 0; row < rows; ++row) {
      const int index = checkTable->AddRowData(String(), "商品" + std::to_string(row));
      if (row % 2 == 0) checkTable->SetChecked(index, true);
    }
    checkTable->setUpdatesEnabled(true);
    QCoreApplication::processEvents();  // the view draws the filled table
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FillCheckedTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  StartupWidgetkit();
  QWidget window;
  window.resize(620, 420);
  table = NewTable(&window, 600, 400, 10, 10);
  table->AddColumn("ID", 1);
  table->AddColumn("卡号", 150);
  table->AddColumn("密码", 120);
  table->AddColumn("状态", 0);
  window.show();
  QWidget bindWindow;
  bindWindow.resize(350, 385);
  checkTable = NewTable(&bindWindow, 340, 335, 5, 10);
  checkTable->SetCheckBoxes(true);
  checkTable->AddColumn("", 20);
  checkTable->AddColumn("商品名称", 305);
  bindWindow.show();
  QCoreApplication::processEvents();

  auto seconds = RunBenchmarksByNameAndSize(&argc, argv);
  std::map<int64_t, double>& fill = seconds["BM_FillTable"];
  if (fill.count(1000) && fill.count(10000)) {
    std::printf("Table fill: 1000 rows %.2f ms, 10000 rows %.2f ms, ratio %.2f (goal <= 12)\n",
                fill[1000] * 1e3, fill[10000] * 1e3, fill[10000] / fill[1000]);
  }
  std::map<int64_t, double>& checked = seconds["BM_FillCheckedTable"];
  if (checked.count(1000) && checked.count(10000)) {
    std::printf("Checked fill: 1000 rows %.2f ms, 10000 rows %.2f ms, ratio %.2f (goal <= 12)\n",
                checked[1000] * 1e3, checked[10000] * 1e3, checked[10000] / checked[1000]);
  }
  if (checked.count(100000)) {
    std::printf("Checked fill: 100000 rows %.1f ms (goal < 1000 ms)\n", checked[100000] * 1e3);
  }
  return 0;
}
