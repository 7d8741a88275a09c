// The delivery under crashes: a child process runs the real service (task runner, short
// interval, the SQLite file in this test's folder) against the fake marketplace with many paid
// orders and a stock of card items, and is killed with SIGKILL at random moments, inside
// deliveries too (while it waits for the consign page, around the commit, between the commit
// and the consignment post, during the memo), and started again until every order has ended;
// between runs the marketplace now and then closes an order left in flight. Then the audit
// checks that no card item went to two orders or was lost, that no failure
// shows as success and no shipped order as failed once the orders in flight are settled, that
// the stock counts hold, and that no buyer message waits for goods that went back to stock. TIDEWELL_FAULT_ORDERS sets the number of orders (default 40),
// TIDEWELL_FAULT_SEED the random seed (default: a fresh one, printed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "service/Order.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/service/FaultInjectionAudit.h"
#include "tests/service/FaultInjectionChild.h"
#include "tests/service/FaultInjectionRows.h"

namespace {
using std::chrono::milliseconds;

// The moments at which a run of the child is killed.
enum class KillMoment { ConsignPage, ConsignPost, MemoPage, MemoPost, DetailPage, AnyTime };

const std::map<KillMoment, std::string> kMomentNames = {
    {KillMoment::ConsignPage, "consign page"}, {KillMoment::ConsignPost, "consign post"},
    {KillMoment::MemoPage, "memo page"},       {KillMoment::MemoPost, "memo post"},
    {KillMoment::DetailPage, "detail page"},   {KillMoment::AnyTime, "any time"}};

struct KillPlan {
  KillMoment moment = KillMoment::AnyTime;
  int countdown = 1;      // the countdown-th request of that kind
  milliseconds delay{0};  // after it; 0 = at once, while the child waits for the answer
};

// Picks the next run's moment; most fall inside a delivery.
KillPlan NextPlan(std::mt19937& random) {
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  KillPlan plan;
  // Mostly the run's first delivery, now and then its second (after one that went through).
  const int nth = uniform(0, 3) == 0 ? 2 : 1;
  const int pick = uniform(0, 99);
  if (pick < 35) {
    // At once: inside the open transaction, items marked and messages queued. Later: around
    // the commit and between the commit and the post.
    plan = {KillMoment::ConsignPage, nth, milliseconds(uniform(0, 2) ? uniform(0, 10) : 0)};
  } else if (pick < 50) {
    plan = {KillMoment::ConsignPost, nth, milliseconds(0)};
  } else if (pick < 62) {
    plan = {KillMoment::MemoPage, nth, milliseconds(0)};
  } else if (pick < 75) {
    plan = {KillMoment::MemoPost, nth, milliseconds(uniform(0, 1) * uniform(0, 5))};
  } else if (pick < 85) {
    plan = {KillMoment::DetailPage, uniform(1, 20), milliseconds(uniform(0, 10))};
  } else {
    plan = {KillMoment::AnyTime, 1, milliseconds(uniform(0, 400))};
  }
  return plan;
}

bool Matches(KillMoment moment, const FakeRequest& request) {
  const bool post = request.method == "POST";
  switch (moment) {
    case KillMoment::ConsignPage:
      return request.path == kConsignPath && !post;
    case KillMoment::ConsignPost:
      return request.path == kConsignPath && post;
    case KillMoment::MemoPage:
      return request.path == kMemoPath && !post;
    case KillMoment::MemoPost:
      return request.path == kMemoPath && post;
    case KillMoment::DetailPage:
      return request.path == kDetailPath;
    case KillMoment::AnyTime:
      return false;
  }
  return false;
}

// Arms one run's plan; the fake marketplace's server threads report every request to it.
class KillTrigger {
 public:
  explicit KillTrigger(FaultChild& child) : child_(child) {}

  void Arm(const KillPlan& plan) {
    std::lock_guard hold(lock_);
    plan_ = plan;
    remaining_ = plan.countdown;
    armed_ = plan.moment != KillMoment::AnyTime;
  }
  void Disarm() {
    std::lock_guard hold(lock_);
    armed_ = false;
  }
  void Observe(const FakeRequest& request) {
    std::lock_guard hold(lock_);
    if (!armed_ || !Matches(plan_.moment, request) || --remaining_ > 0) return;
    armed_ = false;
    if (plan_.delay.count() == 0) {
      child_.KillNow();
    } else {
      child_.KillAfter(plan_.delay);
    }
  }

 private:
  FaultChild& child_;
  std::mutex lock_;
  KillPlan plan_;
  int remaining_ = 0;
  bool armed_ = false;
};

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The listings of the scripted goods lines and the categories bound to them.
const std::string kListingA = "3001";  // card items, category A
const std::string kListingB = "3002";  // card items, category B
const std::string kListingC = "3003";  // a fixed text

class FaultInjectionTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    publisher.On("/", FakeReply::Raw(R"({"SUCCESS":1})", "application/json"));
    publisher.RoutePublisher();
    fake.SetRequestObserver([this](const FakeRequest& r) { trigger.Observe(r); });
  }

  void TearDown() override {
    fake.SetRequestObserver(nullptr);
    StoreFixture::TearDown();
  }

  // A paid order (or, now and then, one that cannot or may not be delivered) with one or two
  // goods lines; its expectations go to the audit's list.
  FakeOrder ScriptOrder(int index, std::mt19937& random, std::map<std::string, int>& demand) {
    auto uniform = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    FakeOrder order;
    order.orderId = std::to_string(7000000 + index);
    order.alipayId = "2014" + order.orderId;
    AuditScripted expected{.orderId = order.orderId, .wasPaid = true};
    const int kind = uniform(0, 99);
    if (kind < 5) {
      order.state = kFakeShipped;  // refused: not waiting for shipment
      expected.wasPaid = false;
    } else if (kind < 10) {
      order.consignReply = "系统繁忙，请稍后再试";  // consigned without the success answer
    } else if (kind < 14) {
      order.memoForm = false;  // consigned, then the memo fails
    } else if (kind < 17) {
      order.consignable = false;  // refused by the consign page, before the commit
    }
    const std::string first = uniform(0, 1) ? kListingA : kListingB;
    order.goods.push_back(
        {.name = first == kListingA ? "卡A" : "卡B", .num = uniform(1, 2), .itemId = first});
    if (uniform(0, 9) < 3) {
      if (uniform(0, 1)) {
        const std::string other = first == kListingA ? kListingB : kListingA;
        order.goods.push_back(
            {.name = other == kListingA ? "卡A" : "卡B", .num = 1, .itemId = other});
      } else {
        order.goods.push_back({.name = "说明", .num = 1, .itemId = kListingC});
      }
    }
    for (const FakeGoodsLine& line : order.goods) {
      ++expected.lines;
      if (line.itemId == kListingC) continue;
      expected.cardItems += static_cast<size_t>(line.num);
      if (expected.wasPaid) demand[line.itemId] += line.num;
    }
    scripted.push_back(expected);
    return order;
  }

  static int32_t AddCategory(const std::string& name, int32_t type, const std::string& tpl) {
    CgInfo info;
    info.Name = name;
    info.Type = type;
    info.Flg = 1;
    info.Tpl = tpl;
    info.Ext = R"({"Web":1})";
    EXPECT_FALSE(GetCategoryInstance()->Add(info));
    return info.Id;
  }

  // Items of the category with unique first fields "K" + five digits; the one at `uncarriedAt`
  // (if any) as another program may have stored it, with a character the marketplace cannot
  // carry after its digits.
  void AddItems(int32_t cgId, int count, int uncarriedAt = -1) {
    std::vector<ItemInfo> items;
    for (int i = 0; i < count; ++i) {
      ItemInfo item;
      item.CgId = cgId;
      char data[16];
      std::snprintf(data, sizeof data, "K%05d", nextItem++);
      item.Data1 = data;
      if (i == uncarriedAt) item.Data1 += "😀";
      item.Data2 = "p";
      items.push_back(item);
    }
    EXPECT_FALSE(GetItemInstance().AddMore(items));
  }

  // Orders, categories, stock for about nine tenths of what the orders ask, bindings, and the
  // service's settings, all stored before the first child starts. With `uncarried`, a third of
  // the way into category A's stock one card holds a character the marketplace cannot carry:
  // from there on every order that reaches it is refused.
  void Prepare(int orders, std::mt19937& random, bool uncarried = false) {
    const int32_t a = AddCategory("A", 1, R"({"CardTpl":"{数据1};","GoodsTpl":"{卡密内容}"})");
    const int32_t b = AddCategory("B", 1, R"({"CardTpl":"{数据1};","GoodsTpl":"卡:{卡密内容}"})");
    const int32_t c = AddCategory("C", 2, R"({"GoodsTpl":"谢谢惠顾"})");
    ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind(kListingA, a));
    ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind(kListingB, b));
    ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind(kListingC, c));
    std::map<std::string, int> demand;
    for (int i = 0; i < orders; ++i) fake.AddOrder(ScriptOrder(i, random, demand));
    AddItems(a, demand[kListingA] * 9 / 10, uncarried ? demand[kListingA] / 3 : -1);
    AddItems(b, demand[kListingB] * 9 / 10);
    GetSystemConfigInstance()->Set("check_order_timeout", "1");
    GetSystemConfigInstance()->Flush();
  }

  // True when every scripted order is stored and has left states 0 and 1 and flight.
  // A poll that meets the child's lock (after a kill the next reader may have to wait for a
  // hot journal) just asks again at the next poll.
  bool AllEnded() const {
    DbHandle db;
    int64_t ended = 0;
    if (db->QueryRow("select count(*) from orders where status not in (0, 1) and not (status = ? "
                     "and text_msg = ?)",
                     {kOrderInFlight, kOrderInFlightText})
            .Scan(ended)) {
      return false;
    }
    return ended == static_cast<int64_t>(scripted.size());
  }

  AuditInput Collect() const { return ReadAuditInput(scripted, fake); }

  std::string LogTail() const {
    std::ifstream log(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    std::ostringstream tail;
    for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
      tail << lines[i] << "\n";
    }
    return tail.str();
  }

  // Starts the child again and again, each run killed at the moment its plan picks, until
  // every order has ended; then stops the last run.
  void RunUntilAllEnded(int orders, std::mt19937& random) {
    // A run that goes on this long has stopped making progress.
    const auto stuck = std::chrono::seconds(120);
    const int maxRuns = 10 * orders + 50;
    for (runs = 1;; ++runs) {
      ASSERT_LE(runs, maxRuns) << "orders still open after " << runs << " runs\n" << LogTail();
      const KillPlan plan = NextPlan(random);
      trigger.Arm(plan);
      child.Start({FAULT_INJECTION_CHILD, FakeMarketplace::CookieDomain(), fake.SessionCookie()},
                  logPath);
      child.KillAfter(plan.moment == KillMoment::AnyTime ? plan.delay : stuck);
      const auto started = CurrentClock().Now();
      int status = 0;
      const FaultChild::End end =
          child.Wait([this] { return AllEnded(); }, milliseconds(200), &status);
      trigger.Disarm();
      ASSERT_NE(end, FaultChild::End::Exited)
          << "the child ended by itself with status " << status << "\n"
          << LogTail();
      if (end == FaultChild::End::Stopped) return;
      ASSERT_LT(CurrentClock().Now() - started, stuck) << "a run made no progress\n" << LogTail();
      ++kills[plan.moment];
      ++totalKills;
      MaybeCloseOne(random);
    }
  }

  // Now and then, between two runs, the marketplace closes an order that the killed run left
  // in flight, as a buyer's refund would (also after the lost post shipped it); the next run
  // must tell it closed, not refused.
  void MaybeCloseOne(std::mt19937& random) {
    std::vector<std::string> open;  // in flight here; paid there, or shipped by the lost post
    for (const auto& row : StoreQueries::Rows(
             "select order_id from orders where status = ? and text_msg = ?",
             {kOrderInFlight, kOrderInFlightText})) {
      const std::string orderId = std::get<std::string>(row[0].Get());
      const std::string state = fake.GetOrder(orderId).state;
      if (state == kFakePaid || state == kFakeShipped) open.push_back(orderId);
    }
    if (open.empty() || std::uniform_int_distribution<int>(0, 1)(random) == 0) return;
    const std::string orderId =
        open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(random)];
    fake.UpdateOrder(orderId, [](FakeOrder& o) {
      o.state = kFakeClosed;
      o.listed = false;
      o.consignable = false;
    });
    ++closes;
  }

  std::string Report(unsigned seed, const AuditInput& in,
                     const std::vector<std::string>& violations) const {
    std::map<int64_t, int> byStatus;
    for (const AuditOrder& order : in.orders) ++byStatus[order.status];
    std::ostringstream report;
    report << "fault injection (seed " << seed << "): orders " << in.scripted.size() << ", runs "
           << runs << ", kills " << totalKills << ", consignments " << in.consignments.size()
           << ", memos " << in.memos.size() << ", closes " << closes << ", violations "
           << violations.size()
           << "\n  kills by moment:";
    for (const auto& [moment, count] : kills) {
      report << " " << kMomentNames.at(moment) << " " << count;
    }
    report << "\n  orders by status:";
    for (const auto& [value, count] : byStatus) report << " " << value << ":" << count;
    for (size_t i = 0; i < violations.size() && i < 50; ++i) report << "\n  " << violations[i];
    return report.str();
  }

  // Prepares the orders and the stock, runs the children until every order has ended, and
  // audits what they left.
  void RunAndAudit(bool uncarried) {
    const int orders = EnvNumber("TIDEWELL_FAULT_ORDERS", 40);
    const unsigned seed = static_cast<unsigned>(
        EnvNumber("TIDEWELL_FAULT_SEED", static_cast<int>(std::random_device()() >> 1)));
    std::mt19937 random(seed);
    Prepare(orders, random, uncarried);
    RunUntilAllEnded(orders, random);
    if (HasFatalFailure()) return;

    const AuditInput in = Collect();
    const std::vector<std::string> violations = AuditDeliveries(in);
    std::cout << Report(seed, in, violations) << std::endl;
    EXPECT_TRUE(violations.empty()) << "seed " << seed << "; " << violations.size()
                                    << " violations\n"
                                    << LogTail();
  }

  FakeMarketplace fake;
  FakeHttpsServer publisher;
  FaultChild child;
  KillTrigger trigger{child};
  std::vector<AuditScripted> scripted;
  int nextItem = 1;
  int runs = 0;
  int totalKills = 0;
  int closes = 0;
  std::map<KillMoment, int> kills;
  const std::string logPath = "child.log";  // in the test's working folder
};

TEST_F(FaultInjectionTest, KilledServiceNeitherSellsAnItemTwiceNorLosesOne) { RunAndAudit(false); }

// The same with a card in the stock that the marketplace cannot carry: the orders refused for
// it, killed at any moment too, hold no card and show no success.
TEST_F(FaultInjectionTest, KilledServiceWithAnUncarriedCardInStock) { RunAndAudit(true); }
}  // namespace
