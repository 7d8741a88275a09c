// The seller's "重置为待处理" racing a delivery: a reset from another thread while the delivery
// reads the consign page (before anything is committed) goes through and the order is still
// delivered once; a reset while the consignment or the memo is under way (the order in flight)
// is refused, whatever the seller chose, and the buyer gets one set of cards.
#include <gtest/gtest.h>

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
  Order::ResetChoice choice;
  bool refused;
};

class ResetRacingDelivery : public DeliveryFixture, public testing::WithParamInterface<Race> {};

TEST_P(ResetRacingDelivery, NeverGivesTheBuyerASecondSet) {
  const Race& c = GetParam();
  const int32_t cg = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(cg, {"a", "b", "c", "d"});
  Bind("3001", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 2, .itemId = "3001"}}));
  const auto id = static_cast<int32_t>(
      std::get<int64_t>(Rows("select id from orders where order_id='1001'")[0][0].Get()));

  std::mutex lock;
  std::optional<SqlError> reset;
  // The seller's reset, on the server's thread while the request waits for its answer.
  fake.SetRequestObserver([&](const FakeRequest& r) {
    if (r.path != c.path || r.method != c.method) return;
    std::lock_guard hold(lock);
    if (!reset) reset = orderInstance().Reset(id, c.choice);
  });
  orderInstance().SendOrder();
  fake.SetRequestObserver(nullptr);
  orderInstance().SendOrder();  // a later cycle finds nothing to do again

  std::lock_guard hold(lock);
  ASSERT_TRUE(reset.has_value());
  if (c.refused) {
    EXPECT_NE(reset->Message().find("正在向淘宝确认"), std::string::npos) << reset->Message();
  } else {
    EXPECT_FALSE(*reset) << reset->Message();
  }
  EXPECT_EQ(StatusOf("1001"), kOrderDone);
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), "", ""}));
  EXPECT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(Rows("select count(*) from msg_queue where order_id='1001'"), (Rowset{{int64_t{3}}}));
}

using Choice = Order::ResetChoice;
INSTANTIATE_TEST_SUITE_P(
    Moments, ResetRacingDelivery,
    testing::Values(Race{"ConsignPageFresh", kConsignPath, "GET", Choice::Fresh, false},
                    Race{"ConsignPostFresh", kConsignPath, "POST", Choice::Fresh, true},
                    Race{"ConsignPostNewCards", kConsignPath, "POST", Choice::NewCards, true},
                    Race{"ConsignPostStoredText", kConsignPath, "POST", Choice::StoredText, true},
                    Race{"MemoPageNewCards", kMemoPath, "GET", Choice::NewCards, true},
                    Race{"MemoPostNewCards", kMemoPath, "POST", Choice::NewCards, true}),
    [](const testing::TestParamInfo<Race>& info) { return info.param.label; });

}  // namespace
