// A buyer message whose send a crash cut short: the service runs in a child process (the crash
// test's child) and is killed with SIGKILL while the publisher holds the web delivery it
// posted, so the buyer has it. The order was left in flight and the marketplace closes it;
// the next start tells the message as gone, not as withdrawn unsent, and so does a second
// close after the seller puts the order back for its stored text. It is never posted again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "service/DeliveryText.h"
#include "service/Order.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/service/FaultInjectionChild.h"

namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

class SendCutShortTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    publisher.RoutePublisher();
    publisher.On("/", [this](const FakeRequest& request) {
      {
        std::lock_guard hold(lock_);
        webSends_.push_back(request.FormValue("msg"));
      }
      child.KillNow();  // the publisher has the message; its answer never comes
      return FakeReply::Raw(R"({"SUCCESS":1})", "application/json");
    });
    // The consignment's answer is lost, so the order stays in flight while its message goes.
    fake.SetRequestObserver([this](const FakeRequest& r) {
      if (r.path == kConsignPath && r.method == "POST") fake.FailNext(kConsignPath, 1);
    });
  }

  void TearDown() override {
    fake.SetRequestObserver(nullptr);
    StoreFixture::TearDown();
  }

  size_t WebSends() {
    std::lock_guard hold(lock_);
    return webSends_.size();
  }

  // The order's (status, reason), or (-1, "") while it cannot be read.
  std::pair<int64_t, std::string> OrderState() const {
    DbHandle db;
    int64_t status = -1;
    String reason;
    if (db->QueryRow("select status, text_msg from orders where order_id = '1001'")
            .Scan(status, reason)) {
      return {-1, ""};
    }
    return {status, reason};
  }

  // One run of the service, until it is killed or `finished` holds.
  FaultChild::End Run(const std::function<bool()>& finished) {
    child.Start({FAULT_INJECTION_CHILD, FakeMarketplace::CookieDomain(), fake.SessionCookie()},
                logPath);
    child.KillAfter(seconds(60));  // a run that long has stopped making progress
    int status = 0;
    return child.Wait(finished, milliseconds(100), &status);
  }

  std::string Log() const {
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }

  FakeMarketplace fake;
  FakeHttpsServer publisher;
  FaultChild child;
  const std::string logPath = "child.log";  // in the test's working folder

 private:
  std::mutex lock_;
  std::vector<std::string> webSends_;
};

TEST_F(SendCutShortTest, AMessageThatReachedTheBuyerIsNeverToldWithdrawn) {
  CgInfo info;
  info.Name = "点卡";
  info.Type = 1;
  info.Flg = 1;
  info.Tpl = R"({"CardTpl":"{数据1};","GoodsTpl":"{卡密内容}"})";
  info.Ext = R"({"Web":1})";
  ASSERT_FALSE(GetCategoryInstance()->Add(info));
  ItemInfo item;
  item.CgId = info.Id;
  item.Data1 = "K00001";
  ASSERT_FALSE(GetItemInstance().AddMore({item}));
  ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind("3001", info.Id));
  FakeOrder order;
  order.orderId = "1001";
  order.goods = {{.name = "点卡", .num = 1, .itemId = "3001"}};
  fake.AddOrder(order);
  GetSystemConfigInstance()->Set("check_order_timeout", "1");
  ASSERT_TRUE(GetSystemConfigInstance()->Flush());

  ASSERT_EQ(Run([] { return false; }), FaultChild::End::Killed) << Log();
  ASSERT_EQ(WebSends(), 1u) << Log();
  ASSERT_EQ(OrderState().first, kOrderInFlight) << Log();

  fake.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeClosed; });
  const auto closed = [this] { return OrderState().first == kOrderClosed; };
  ASSERT_EQ(Run(closed), FaultChild::End::Stopped) << Log();
  EXPECT_EQ(OrderState().second, ClosedInFlightText(1, 0))
      << "the message that reached the buyer is told as withdrawn";

  const auto id = static_cast<int32_t>(
      std::get<int64_t>(Rows("select id from orders where order_id='1001'").at(0)[0].Get()));
  ASSERT_FALSE(orderInstance().Reset(id, Order::ResetChoice::StoredText));
  ASSERT_EQ(Run(closed), FaultChild::End::Stopped) << Log();
  EXPECT_EQ(OrderState().second, ClosedInFlightText(1, 0))
      << "the second close tells the message as withdrawn";
  EXPECT_EQ(WebSends(), 1u) << "the message was posted again";
}

}  // namespace
