// One service cycle against the fake marketplace on loopback and a real database file: an
// idle cycle (no new order, empty queue) and a cycle that delivers 20 new card orders (each
// read, consigned and given its memo; one of their e-mails sent to an SMTP server with
// STARTTLS). Prints each duration with the HTTP exchanges and database transactions it took.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "basekit/Hosts.h"
#include "basekit/SqlDriver.h"
#include "service/MyHttp.h"
#include "service/ServiceCycle.h"
#include "sqldriver/SQLiteDriver.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "store/StoreReset.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/SmtpServer.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"

namespace {

// Write transactions begun on any connection.
std::atomic<int64_t> transactions{0};

class CountingConn final : public SqlDriverConn {
 public:
  explicit CountingConn(std::unique_ptr<SqlDriverConn> conn) : conn_(std::move(conn)) {}
  std::pair<std::unique_ptr<SqlDriverStmt>, SqlError> Prepare(std::string_view sql) override {
    return conn_->Prepare(sql);
  }
  std::pair<std::unique_ptr<SqlDriverTx>, SqlError> Begin() override {
    ++transactions;
    return conn_->Begin();
  }
  bool AutoCommit() override { return conn_->AutoCommit(); }
  SqlError Close() override { return conn_->Close(); }

 private:
  std::unique_ptr<SqlDriverConn> conn_;
};

// The SQLite driver under its own name, counting the transactions; registered before the
// store's first open, so the store's own registration of the plain driver is refused.
class CountingDriver final : public SqlDriver {
 public:
  std::pair<std::unique_ptr<SqlDriverConn>, SqlError> Open(const std::string& dsn) override {
    auto [conn, err] = sqlite_.Open(dsn);
    if (err) return {nullptr, err};
    return {std::make_unique<CountingConn>(std::move(conn)), err};
  }

 private:
  SQLiteDriver sqlite_;
};

// The shop: a store in its own folder, the fake marketplace with a logged-in session, a card
// category bound to one listing, and the mail server for the buyers' e-mails.
class Shop {
 public:
  Shop() {
    SmtpServer::Options options;
    options.cert = cert_.cert;
    options.key = cert_.key;
    mail_ = std::make_unique<SmtpServer>(options);
    setenv("TIDEWELL_EXTRA_CA", ca_.CaFile().c_str(), 1);
    RouteHostsTo({kMailSmtpHost}, mail_->Port());
    ResetStoreForTests();
    http_ = NewMyHttp();
    mainHttp = http_.get();
    http_->SetCookieString(FakeMarketplace::CookieDomain(), fake.SessionCookie());
    GetSystemConfigInstance()->Set("smtp_user", "seller");
    GetSystemConfigInstance()->Set("smtp_pwd", "s3cret");
    category_.Name = "點卡";
    category_.Type = 1;
    category_.Flg = 1;
    category_.Tpl = "{\"CardTpl\":\"卡号：{数据1} 密码：{数据2}\",\"GoodsTpl\":\"{卡密内容}\"}";
    category_.Ext = "{\"Email\":1,\"WW\":0,\"Web\":0}";
    if (GetCategoryInstance()->Add(category_)) std::abort();
    if (GetGoodsCatoryMapInstance()->AddBind("36001", category_.Id)) std::abort();
  }
  ~Shop() {
    GetSystemConfigInstance()->Flush();
    mainHttp = nullptr;
    http_.reset();
    ResetStoreForTests();
  }

  // New paid orders of the bound listing, with one card item each.
  void AddOrders(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string id = std::to_string(230118866700000 + next_++);
      ItemInfo card;
      card.CgId = category_.Id;
      card.Data1 = "CARD" + id;
      card.Data2 = "PW" + id;
      if (GetItemInstance().AddOne(card)) std::abort();
      FakeOrder order;
      order.orderId = id;
      order.goods = {{.name = "遊戲點卡", .num = 1, .itemId = "36001"}};
      fake.AddOrder(order);
    }
  }

  FakeMarketplace fake;

 private:
  TempDir dir_{true};
  TestCa ca_{dir_.Path(), "mail"};
  TestCa::ServerCert cert_ = ca_.IssueServerCert(kMailSmtpHost);
  std::unique_ptr<SmtpServer> mail_;
  std::unique_ptr<MyHttp> http_;
  CgInfo category_;
  int next_ = 0;
};

void runCycles(benchmark::State& state, int newOrders) {
  Shop shop;
  int64_t exchanges = 0;
  int64_t txs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    shop.AddOrders(newOrders);
    const size_t requestsBefore = shop.fake.Requests().size();
    const int64_t txsBefore = transactions;
    state.ResumeTiming();

    deamonService();

    state.PauseTiming();
    exchanges += static_cast<int64_t>(shop.fake.Requests().size() - requestsBefore);
    txs += transactions - txsBefore;
    state.ResumeTiming();
  }
  const double cycles = static_cast<double>(state.iterations());
  state.counters["http_exchanges"] = benchmark::Counter(static_cast<double>(exchanges) / cycles);
  state.counters["db_transactions"] = benchmark::Counter(static_cast<double>(txs) / cycles);
}

void BM_IdleCycle(benchmark::State& state) { runCycles(state, 0); }
BENCHMARK(BM_IdleCycle)->Unit(benchmark::kMillisecond);

void BM_CycleDelivering20Orders(benchmark::State& state) { runCycles(state, 20); }
BENCHMARK(BM_CycleDelivering20Orders)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (RegisterSqlDriver("sqlite3", std::make_shared<CountingDriver>())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
