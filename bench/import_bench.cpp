// The bulk import through the import dialog's own path (the pasted text read into card items,
// then stored by the import job in one transaction with progress) of 50,000 and 500,000 lines
// into a category that already holds 500,000 card items, each run on a fresh copy of that
// stocked database file. Prints the time per line of both and their ratio (goal: within
// 1.5x), since the stock is recounted once per import and not once per chunk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/items/ItemImportJob.h"
#include "app/items/ItemImportText.h"
#include "bench/SizeRatio.h"
#include "store/Category.h"
#include "store/Database.h"
#include "store/Item.h"
#include "store/StoreReset.h"
#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/TempDir.h"

namespace {

constexpr int64_t kStocked = 500000;
std::filesystem::path stockedFile;  // the database with the stocked category, made once
int32_t stockedCategory = 0;

String PastedText(int64_t lines) {
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 24);
  for (int64_t i = 0; i < lines; ++i) {
    text +=
        "NEW" + std::to_string(2000000 + i) + "|PW" + std::to_string(7919 * i % 1000003) + "\r\n";
  }
  return text;
}

void MakeStockedDatabase(const std::filesystem::path& folder) {
  ResetStoreForTests();
  stockedCategory = AddCardCategory("点卡");
  const ItemImportPlan plan = PlanItemImport(stockedCategory, "|", PastedText(kStocked));
  if (GetItemInstance().AddMore(plan.Items)) std::abort();
  ResetStoreForTests();
  stockedFile = folder / "stocked.db";
  std::filesystem::copy_file(kDbFile, stockedFile);
}

void BM_ImportIntoStockedCategory(benchmark::State& state) {
  const int64_t lines = state.range(0);
  const String text = PastedText(lines);
  for (auto _ : state) {
    state.PauseTiming();
    ResetStoreForTests();
    std::filesystem::copy_file(stockedFile, kDbFile,
                               std::filesystem::copy_options::overwrite_existing);
    GetCategoryInstance();  // the modules' start-up loads the cache before the dialog opens
    state.ResumeTiming();

    const ItemImportPlan plan = PlanItemImport(stockedCategory, "|", text);
    size_t reported = 0;
    if (SqlError err =
            StoreImportedItems(plan.Items, [&](size_t stored, size_t) { reported = stored; }))
      state.SkipWithError(err.what());
    if (reported != static_cast<size_t>(lines)) state.SkipWithError("not every line was stored");

    state.PauseTiming();
    if (GetCategoryInstance()->GetById(stockedCategory)->StoreTotalNum != kStocked + lines)
      state.SkipWithError("the stock was not recounted");
    ResetStoreForTests();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ImportIntoStockedCategory)
    ->Arg(50000)
    ->Arg(500000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  TempDir dir(true);
  MakeStockedDatabase(dir.Path());
  std::map<int64_t, double> seconds = RunBenchmarksBySize(&argc, argv);
  if (seconds.count(50000) && seconds.count(500000)) {
    const double small = seconds[50000] / 50000 * 1e6;
    const double large = seconds[500000] / 500000 * 1e6;
    std::printf(
        "Import into a category of %lld: 50000 lines %.0f ms (%.2f us/line), "
        "500000 lines %.0f ms (%.2f us/line), per-line ratio %.2f (goal <= 1.5)\n",
        static_cast<long long>(kStocked), seconds[50000] * 1e3, small, seconds[500000] * 1e3, large,
        std::max(small, large) / std::min(small, large));
  }
  return 0;
}
