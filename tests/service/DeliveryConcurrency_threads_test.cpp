// The delivery beside other work on the same database file: two deliverers that both find one
// order in state 1 deliver it once, with one consignment post; and while a delivery waits on a
// slow consign page, no write transaction is open, so a settings save and a card-item edit
// from another thread go through at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/Hosts.h"
#include "tests/service/DeliveryFixture.h"

namespace {

using std::chrono::milliseconds;

// Holds the consign page's answers (the GETs, not the posts) until released or, for old
// deliverers that fetch it inside their transaction, until the time is up.
class ConsignPageGate {
 public:
  void OnRequest(const FakeRequest& request) {
    if (request.path != kConsignPath || request.method != "GET") return;
    std::unique_lock hold(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(hold, milliseconds(8000), [this] { return open_ || arrived_ >= needed_; });
  }
  void Need(int requests) {
    std::lock_guard hold(lock_);
    needed_ = requests;
  }
  // Waits until a GET is being held.
  bool WaitForArrival() {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, milliseconds(20000), [this] { return arrived_ > 0; });
  }
  void Open() {
    std::lock_guard hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int needed_ = 1000;
  bool open_ = false;
};

class DeliveryConcurrency : public DeliveryFixture {
 protected:
  void SetUp() override {
    DeliveryFixture::SetUp();
    cg_ = AddCategory("点卡", 1, kCardTpl, kAllChannels);
    AddItems(cg_, {"a", "b", "c"});
    Bind("3001", cg_);
    AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 2, .itemId = "3001"}}));
    fake.SetRequestObserver([this](const FakeRequest& r) { gate_.OnRequest(r); });
  }
  void TearDown() override {
    gate_.Open();
    fake.SetRequestObserver(nullptr);
    DeliveryFixture::TearDown();
  }

  int32_t cg_ = 0;
  ConsignPageGate gate_;
};

TEST_F(DeliveryConcurrency, TwoDeliverersDeliverOneOrderOnce) {
  AddItems(cg_, {"d", "e"});  // stock enough for a second delivery
  gate_.Need(2);              // both have read the page before either delivers
  Order first, second;
  std::thread a([&] { first.SendOrder(); });
  std::thread b([&] { second.SendOrder(); });
  a.join();
  b.join();

  EXPECT_EQ(StatusOf("1001"), kOrderDone);
  EXPECT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(Marks(cg_), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), "", "", ""}));
  EXPECT_EQ(Stock(cg_), (std::vector<SqlValue>{int64_t{3}, int64_t{5}}));
  const std::string text = "【点卡】的发货信息：卡密：a/apb/bp";
  Rowset expected = BuyerMessages(text, "1001");
  expected.push_back(SellerNotice("订单：1001发货成功，含商品：点卡×2 "));
  EXPECT_EQ(Queue(), expected) << "one set of messages, one notice";
}

TEST_F(DeliveryConcurrency, EditsGoThroughWhileADeliveryWaitsOnTheMarketplace) {
  std::thread delivery([] { orderInstance().SendOrder(); });
  ASSERT_TRUE(gate_.WaitForArrival());

  // A settings save is written within a bound well below the busy timeout.
  Set("notice_mailto", "edited@example.com");
  EXPECT_TRUE(GetSystemConfigInstance()->Flush(milliseconds(3000)));
  EXPECT_EQ(Rows(R"(SELECT "value" FROM "sys_config" WHERE "key" = 'notice_mailto')"),
            Rowset{{"edited@example.com"}});
  // A card-item edit is stored, not refused as busy.
  ItemInfo loaded = *GetItemInstance().GetById(3);
  ItemInfo edited = loaded;
  edited.Data1 = "c2";
  const SqlError err = GetItemInstance().Update(edited, loaded.SendOrderId);
  EXPECT_FALSE(err) << err.Message();

  gate_.Open();
  delivery.join();
  EXPECT_EQ(StatusOf("1001"), kOrderDone);
  EXPECT_EQ(GetItemInstance().GetById(3)->Data1, "c2");
  EXPECT_EQ(Marks(cg_), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
}

}  // namespace
