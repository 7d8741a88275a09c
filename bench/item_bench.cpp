// The bulk card-item import (Item::AddMore) into a fresh database file with 5,000 and with
// 50,000 items in one run; prints both times and their ratio, which should stay near 10 (at
// most 12) since an import costs time linear in its size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/SizeRatio.h"
#include "store/Category.h"
#include "store/Item.h"
#include "store/StoreReset.h"
#include "tests/fakes/TempDir.h"

namespace {

void BM_AddMore(benchmark::State& state) {
  const int64_t size = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir(true);
    ResetStoreForTests();
    CgInfo category;
    category.Name = "点卡";
    category.Type = 1;
    category.Flg = 1;
    if (GetCategoryInstance()->Add(category)) state.SkipWithError("cannot add the category");
    std::vector<ItemInfo> items(size);
    for (int64_t i = 0; i < size; ++i) {
      items[i].CgId = category.Id;
      items[i].Data1 = "CARD" + std::to_string(1000000 + i);
      items[i].Data2 = "PW" + std::to_string(7919 * i % 1000003);
    }
    state.ResumeTiming();

    if (SqlError err = GetItemInstance().AddMore(items)) state.SkipWithError(err.what());

    state.PauseTiming();
    ResetStoreForTests();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_AddMore)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::map<int64_t, double> secondsBySize = RunBenchmarksBySize(&argc, argv);
  if (secondsBySize.count(5000) && secondsBySize.count(50000)) {
    std::printf("AddMore: 5000 items %.1f ms, 50000 items %.1f ms, ratio %.2f (goal <= 12)\n",
                secondsBySize[5000] * 1e3, secondsBySize[50000] * 1e3,
                secondsBySize[50000] / secondsBySize[5000]);
  }
  return 0;
}
