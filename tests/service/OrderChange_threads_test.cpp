// The seller's "重置为待处理" and "删除" racing a delivery: a change from another thread while the
// delivery reads the consign page (before anything is committed) goes through and the order is
// still delivered once (a deleted one is found again on the paid list by the next cycle); a
// change while the consignment or the memo is under way (the order in flight) is refused,
// whatever the seller chose, the order stays stored, and the buyer gets one set of cards.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "basekit/Hosts.h"
#include "tests/service/DeliveryFixture.h"

namespace {

struct Race {
  std::string label;
  std::string path;
  std::string method;
  std::function<SqlError(int32_t id)> change;
  std::string refusal;  // a piece of the error; "" = the change goes through
};

class ChangeRacingDelivery : public DeliveryFixture, public testing::WithParamInterface<Race> {};

TEST_P(ChangeRacingDelivery, NeverGivesTheBuyerASecondSet) {
  const Race& c = GetParam();
  const int32_t cg = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(cg, {"a", "b", "c", "d"});
  Bind("3001", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 2, .itemId = "3001"}}));
  const auto id = static_cast<int32_t>(
      std::get<int64_t>(Rows("select id from orders where order_id='1001'")[0][0].Get()));

  std::mutex lock;
  std::optional<SqlError> changed;
  // The seller's change, on the server's thread while the request waits for its answer.
  fake.SetRequestObserver([&](const FakeRequest& r) {
    if (r.path != c.path || r.method != c.method) return;
    std::lock_guard hold(lock);
    if (!changed) changed = c.change(id);
  });
  orderInstance().SendOrder();
  fake.SetRequestObserver(nullptr);
  for (int cycle = 0; cycle < 2; ++cycle) {  // later cycles' order steps find nothing to do again
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
    orderInstance().SendOrder();
  }

  std::lock_guard hold(lock);
  ASSERT_TRUE(changed.has_value());
  if (c.refusal.empty()) {
    EXPECT_FALSE(*changed) << changed->Message();
  } else {
    EXPECT_NE(changed->Message().find(c.refusal), std::string::npos) << changed->Message();
  }
  EXPECT_EQ(StatusOf("1001"), kOrderDone);
  EXPECT_EQ(Rows("select count(*) from orders where order_id='1001'"), (Rowset{{int64_t{1}}}));
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), "", ""}));
  EXPECT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(Rows("select count(*) from msg_queue where order_id='1001'"), (Rowset{{int64_t{3}}}));
}

std::function<SqlError(int32_t)> reset(Order::ResetChoice choice) {
  return [choice](int32_t id) { return orderInstance().Reset(id, choice); };
}
std::function<SqlError(int32_t)> del(Order::DeleteChoice choice) {
  return [choice](int32_t id) { return orderInstance().Del(id, choice); };
}

using Reset = Order::ResetChoice;
using Delete = Order::DeleteChoice;
const std::string kResetRefused = "正在向淘宝确认，不能重置为待处理";
const std::string kDeleteRefused = "订单1001的发货结果正在向淘宝确认，不能删除。";
INSTANTIATE_TEST_SUITE_P(
    Moments, ChangeRacingDelivery,
    testing::Values(
        Race{"ResetAtConsignPageFresh", kConsignPath, "GET", reset(Reset::Fresh), ""},
        Race{"ResetAtConsignPostFresh", kConsignPath, "POST", reset(Reset::Fresh), kResetRefused},
        Race{"ResetAtConsignPostNewCards", kConsignPath, "POST", reset(Reset::NewCards),
             kResetRefused},
        Race{"ResetAtConsignPostStoredText", kConsignPath, "POST", reset(Reset::StoredText),
             kResetRefused},
        Race{"ResetAtMemoPageNewCards", kMemoPath, "GET", reset(Reset::NewCards), kResetRefused},
        Race{"ResetAtMemoPostNewCards", kMemoPath, "POST", reset(Reset::NewCards), kResetRefused},
        Race{"DeleteAtConsignPage", kConsignPath, "GET", del(Delete::Unsent), ""},
        Race{"DeleteAtConsignPost", kConsignPath, "POST", del(Delete::Unsent), kDeleteRefused},
        Race{"DeleteAtConsignPostConfirmed", kConsignPath, "POST", del(Delete::CardsSent),
             kDeleteRefused},
        Race{"DeleteAtMemoPage", kMemoPath, "GET", del(Delete::Unsent), kDeleteRefused},
        Race{"DeleteAtMemoPostConfirmed", kMemoPath, "POST", del(Delete::CardsSent),
             kDeleteRefused}),
    [](const testing::TestParamInfo<Race>& info) { return info.param.label; });

}  // namespace
