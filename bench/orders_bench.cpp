// Discovering and reading 1, 20 and 100 new paid orders (one goods line each) from the fake
// marketplace on loopback into a real database, in one run: prints the three times and the
// ratio from 20 to 100 (goal: linear, at most 6), since each order costs the same three pages
// and one transaction. Then 100 new orders into a store that holds a seller's history (500,000
// sold card items, 100,000 sent messages): prints the cost per order against the empty store's
// and the ratio (goal: at most 1.5), since a new number's look-up must not grow with the store.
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

constexpr int64_t kHistoryItems = 500000;
constexpr int64_t kHistoryMessages = 100000;

// The sold card items and the sent messages of earlier orders, none of them the new ones'.
void AddHistory() {
  DbHandle db;
  DbWrite tx(*db);
  checkErr(tx->Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                    "insert into items (cg_id, data1, data2, data3, send_order_id) "
                    "select 1 + i % 20, printf('CARD%012d', i), printf('PW%08d', i), '', "
                    "printf('已发货：订单号：%d', 220000000000000 + i / 5) from n",
                    {kHistoryItems})
               .second);
  checkErr(tx->Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                    "insert into msg_queue (order_id, alipay_id, msg, `to`, `from`, type, enable) "
                    "select printf('%d', 220000000000000 + i), '', printf('卡号：CARD%012d', i), "
                    "'b@example.com', 's', i % 3, 0 from n",
                    {kHistoryMessages})
               .second);
  checkErr(tx.Commit());
}

// `orders` new orders discovered and read per iteration, into a store with the history or not.
void DiscoverAndRead(benchmark::State& state, bool history) {
  const int64_t orders = state.range(0);
  TempDir dir(true);
  ResetStoreForTests();
  if (history) AddHistory();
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
void BM_DiscoverAndReadNewOrders(benchmark::State& state) { DiscoverAndRead(state, false); }
void BM_NewOrdersWithHistory(benchmark::State& state) { DiscoverAndRead(state, true); }

BENCHMARK(BM_DiscoverAndReadNewOrders)
    ->Arg(1)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewOrdersWithHistory)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::map<int64_t, double>> seconds = RunBenchmarksByNameAndSize(&argc, argv);
  std::map<int64_t, double>& empty = seconds["BM_DiscoverAndReadNewOrders"];
  if (empty.count(1) && empty.count(20) && empty.count(100)) {
    std::printf(
        "Discover and read new orders: 1 order %.1f ms, 20 orders %.1f ms, 100 orders %.1f ms; "
        "ratio 100/20 %.2f (goal <= 6)\n",
        empty[1] * 1e3, empty[20] * 1e3, empty[100] * 1e3, empty[100] / empty[20]);
  }
  std::map<int64_t, double>& history = seconds["BM_NewOrdersWithHistory"];
  if (empty.count(100) && history.count(100)) {
    std::printf(
        "100 new orders: %.2f ms per order into an empty store, %.2f ms per order into one with "
        "%lld sold card items and %lld sent messages; ratio %.2f (goal <= 1.5)\n",
        empty[100] * 10, history[100] * 10, static_cast<long long>(kHistoryItems),
        static_cast<long long>(kHistoryMessages), history[100] / empty[100]);
  }
  return 0;
}
