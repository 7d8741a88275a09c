// Discovering and reading 1, 20 and 100 new paid orders (one goods line each) from the fake
// marketplace on loopback into a real database, in one run: prints the three times and the
// ratio from 20 to 100 (goal: linear, at most 6), since each order costs the same three pages
// and one transaction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/SizeRatio.h"
#include "service/MyHttp.h"
#include "service/Order.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/StoreReset.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/TempDir.h"

namespace {

void BM_DiscoverAndReadNewOrders(benchmark::State& state) {
  const int64_t orders = state.range(0);
  TempDir dir(true);
  ResetStoreForTests();
  FakeMarketplace fake;
  for (int64_t i = 0; i < orders; ++i) {
    FakeOrder order;
    order.orderId = std::to_string(230118866700000 + i);
    order.goods = {{.name = "遊戲點卡", .num = 1, .itemId = std::to_string(36000 + i)}};
    fake.AddOrder(order);
  }
  std::unique_ptr<MyHttp> http = NewMyHttp();
  mainHttp = http.get();
  http->SetCookieString(FakeMarketplace::CookieDomain(), fake.SessionCookie());

  for (auto _ : state) {
    state.PauseTiming();
    {
      DbHandle db;
      checkErr(db->Exec("delete from orders").second);
      checkErr(db->Exec("delete from order_goods").second);
    }
    state.ResumeTiming();
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
  }

  {
    DbHandle db;
    int64_t read = 0;
    if (db->QueryRow("select count(*) from orders where status = 1").Scan(read) || read != orders) {
      state.SkipWithError("not every order was read");
    }
  }
  state.SetItemsProcessed(state.iterations() * orders);
  mainHttp = nullptr;
  ResetStoreForTests();
}
BENCHMARK(BM_DiscoverAndReadNewOrders)
    ->Arg(1)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::map<int64_t, double> secondsBySize = RunBenchmarksBySize(&argc, argv);
  if (secondsBySize.count(1) && secondsBySize.count(20) && secondsBySize.count(100)) {
    std::printf(
        "Discover and read new orders: 1 order %.1f ms, 20 orders %.1f ms, 100 orders %.1f ms; "
        "ratio 100/20 %.2f (goal <= 6)\n",
        secondsBySize[1] * 1e3, secondsBySize[20] * 1e3, secondsBySize[100] * 1e3,
        secondsBySize[100] / secondsBySize[20]);
  }
  return 0;
}
