// Filling a widgetkit table as the list windows do (clear, one AddRowData per record, then
// the sort on the id column, descending), with the view shown, for 1,000 and 10,000 rows;
// prints both times and their ratio, which should stay near 10 (goal: at most 12), since the
// fill sorts once and not once per row.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/SizeRatio.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Table.h"

namespace {
Table* table = nullptr;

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
  QCoreApplication::processEvents();

  std::map<int64_t, double> secondsBySize = RunBenchmarksBySize(&argc, argv);
  if (secondsBySize.count(1000) && secondsBySize.count(10000)) {
    std::printf("Table fill: 1000 rows %.2f ms, 10000 rows %.2f ms, ratio %.2f (goal <= 12)\n",
                secondsBySize[1000] * 1e3, secondsBySize[10000] * 1e3,
                secondsBySize[10000] / secondsBySize[1000]);
  }
  return 0;
}
