// Delivering 10 and 100 ready orders (one card line each) against the fake marketplace on
// loopback, in one run: prints both times, their ratio (goal: at most 12, since each order
// costs the same pages and one transaction) and the HTTP exchanges per delivered order. Then
// 20 orders whose consign page takes 200 ms to answer: prints the longest time a write
// transaction stayed open during the delivery (goal: under 50 ms, since no exchange runs
// inside one), measured on the engine's connections from the end of BEGIN to the end of
// COMMIT or ROLLBACK.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/SizeRatio.h"
#include "service/MyHttp.h"
#include "service/Order.h"
#include "sqldriver/SQLiteDriver.h"
#include "store/Category.h"
#include "store/Database.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "store/StoreReset.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/TempDir.h"

namespace {

std::map<int64_t, double> exchangesPerOrder;

// How long write transactions stay open, on every connection of the driver.
class TransactionClock {
 public:
  using Clock = std::chrono::steady_clock;

  void Install() {
    RegisterSqliteDriver();
    auto driver = std::dynamic_pointer_cast<SQLiteDriver>(FindSqlDriver("sqlite3"));
    driver->ConnectHook = [this](SQLiteConn& conn) {
      sqlite3_trace_v2(conn.Handle(), SQLITE_TRACE_PROFILE, &TransactionClock::OnStatement, this);
      return SqlError();
    };
  }
  void Reset() {
    std::lock_guard hold(lock_);
    longest_ = {};
    count_ = 0;
  }
  double LongestMs() {
    std::lock_guard hold(lock_);
    return std::chrono::duration<double, std::milli>(longest_).count();
  }
  int Count() {
    std::lock_guard hold(lock_);
    return count_;
  }

 private:
  static int OnStatement(unsigned, void* context, void* statement, void*) {
    auto* self = static_cast<TransactionClock*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const std::string sql = sqlite3_sql(stmt) ? sqlite3_sql(stmt) : "";
    const Clock::time_point now = Clock::now();
    std::lock_guard hold(self->lock_);
    sqlite3* db = sqlite3_db_handle(stmt);
    if (sql.starts_with("BEGIN")) {
      self->begun_[db] = now;
    } else if ((sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK")) &&
               self->begun_.count(db)) {
      self->longest_ = std::max(self->longest_, now - self->begun_[db]);
      self->begun_.erase(db);
      ++self->count_;
    }
    return 0;
  }

  std::mutex lock_;
  std::map<sqlite3*, Clock::time_point> begun_;
  Clock::duration longest_{};
  int count_ = 0;
};

TransactionClock transactions;
double longestTransactionMs = -1;
int transactionsCounted = 0;

// A fresh store with one bound card category holding `orders` items, and as many paid
// one-line orders on the fake, found and read so that they wait for delivery.
bool prepare(FakeMarketplace& fake, int64_t orders) {
  ResetStoreForTests();
  CgInfo category;
  category.Name = "点卡";
  category.Type = 1;
  category.Flg = 1;
  category.Tpl = R"({"CardTpl":"{数据1} {数据2}","GoodsTpl":"卡密：{卡密内容}"})";
  category.Ext = R"({"Email":1,"LimitNumber":0,"WW":0,"Web":0})";
  if (GetCategoryInstance()->Add(category)) return false;
  std::vector<ItemInfo> items(orders);
  for (int64_t i = 0; i < orders; ++i) {
    items[i].CgId = category.Id;
    items[i].Data1 = "CARD" + std::to_string(1000000 + i);
    items[i].Data2 = "PW" + std::to_string(7919 * i % 1000003);
  }
  if (GetItemInstance().AddMore(items)) return false;
  if (GetGoodsCatoryMapInstance()->AddBind("3001", category.Id)) return false;
  for (int64_t i = 0; i < orders; ++i) {
    FakeOrder order;
    order.orderId = std::to_string(230118866700000 + i);
    order.goods = {{.name = "点卡", .num = 1, .itemId = "3001"}};
    fake.AddOrder(order);
  }
  orderInstance().CheckSoldOrders();
  orderInstance().CheckOrders();
  fake.ClearRequests();
  return true;
}

int64_t delivered() {
  DbHandle db;
  int64_t n = 0;
  if (db->QueryRow("select count(*) from orders where status = 2").Scan(n)) return -1;
  return n;
}

// Delivers the size's ready orders in a fresh folder, store and fake; only SendOrder is timed.
// With a slow consign page, records the longest open write transaction instead of the
// exchanges.
void runDelivery(benchmark::State& state, bool slowConsignPage) {
  const int64_t orders = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir(true);
    FakeMarketplace fake;
    std::unique_ptr<MyHttp> http = NewMyHttp();
    mainHttp = http.get();
    http->SetCookieString(FakeMarketplace::CookieDomain(), fake.SessionCookie());
    if (!prepare(fake, orders)) state.SkipWithError("cannot prepare the store");
    if (slowConsignPage) {
      fake.SetRequestObserver([](const FakeRequest& request) {
        if (request.path == kConsignPath && request.method == "GET") {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      });
    }
    transactions.Reset();
    state.ResumeTiming();

    orderInstance().SendOrder();

    state.PauseTiming();
    if (slowConsignPage) {
      longestTransactionMs = transactions.LongestMs();
      transactionsCounted = transactions.Count();
      fake.SetRequestObserver(nullptr);
    } else {
      exchangesPerOrder[orders] =
          static_cast<double>(fake.Requests().size()) / static_cast<double>(orders);
    }
    if (delivered() != orders) state.SkipWithError("not every order was delivered");
    ResetStoreForTests();
    mainHttp = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * orders);
}

void BM_DeliverReadyOrders(benchmark::State& state) { runDelivery(state, false); }
BENCHMARK(BM_DeliverReadyOrders)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DeliverWithASlowConsignPage(benchmark::State& state) { runDelivery(state, true); }
// 20 orders: a size of its own, apart from the growth ratio's 10 and 100.
BENCHMARK(BM_DeliverWithASlowConsignPage)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  transactions.Install();
  std::map<int64_t, double> secondsBySize = RunBenchmarksBySize(&argc, argv);
  if (secondsBySize.count(10) && secondsBySize.count(100)) {
    std::printf(
        "SendOrder: 10 orders %.1f ms, 100 orders %.1f ms, ratio %.2f (goal <= 12); %.1f HTTP "
        "exchanges per delivered one-line order\n",
        secondsBySize[10] * 1e3, secondsBySize[100] * 1e3, secondsBySize[100] / secondsBySize[10],
        exchangesPerOrder[100]);
  }
  if (longestTransactionMs >= 0) {
    std::printf(
        "Consign page answering in 200 ms: longest write transaction open %.2f ms per delivered "
        "order (goal < 50 ms), over %d write transactions of 20 deliveries\n",
        longestTransactionMs, transactionsCounted);
  }
  return 0;
}
