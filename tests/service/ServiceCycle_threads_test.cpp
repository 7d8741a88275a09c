// The service on the real task runner with a one-second interval: an order delivered end to
// end by its cycles (found, read, consigned, memo written, its e-mail sent), a lost login
// stopping the service from inside a cycle, and a stop that waits for the cycle under way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "service/Member.h"
#include "service/ServiceState.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "tests/fakes/SmtpServer.h"
#include "tests/fakes/TestCa.h"
#include "tests/service/ServiceCycleFixture.h"

namespace {
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// True once the state holds, looked at every few milliseconds for up to half a minute.
bool eventually(const std::function<bool()>& state) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!state()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One trusted CA per process: the network seam reads the extra CA file once.
struct MailCa {
  TempDir folder;
  TestCa ca{folder.Path(), "mail"};
  TestCa::ServerCert cert = ca.IssueServerCert(kMailSmtpHost);
  MailCa() { setenv("TIDEWELL_EXTRA_CA", ca.CaFile().c_str(), 1); }
};
MailCa& mailCa() {
  static MailCa instance;
  return instance;
}

class ServiceCycleThreadsTest : public ServiceCycleFixture {
 protected:
  void SetUp() override {
    ServiceCycleFixture::SetUp();
    browserCookies.PutEverywhere(fake.SessionCookie());
    Set("check_order_timeout", "1");
  }
  static int64_t Count(const std::string& sql) {
    return std::get<int64_t>(Rows(sql).at(0).at(0).Get());
  }
};

TEST_F(ServiceCycleThreadsTest, AnOrderIsDeliveredEndToEndByTheRunningService) {
  SmtpServer::Options options;
  options.cert = mailCa().cert.cert;
  options.key = mailCa().cert.key;
  SmtpServer mail(options);
  RouteHostsTo({kMailSmtpHost}, mail.Port());
  Set("smtp_user", "seller");
  Set("smtp_pwd", "s3cret");

  CgInfo category;
  category.Name = "點卡";
  category.Type = 1;
  category.Flg = 1;
  category.Tpl = "{\"CardTpl\":\"卡号：{数据1} 密码：{数据2}\",\"GoodsTpl\":\"{卡密内容}\"}";
  category.Ext = "{\"Email\":1,\"WW\":0,\"Web\":0}";
  ASSERT_FALSE(GetCategoryInstance()->Add(category));
  ItemInfo card;
  card.CgId = category.Id;
  card.Data1 = "A-1";
  card.Data2 = "p1";
  ASSERT_FALSE(GetItemInstance().AddOne(card));
  ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind("36001", category.Id));
  FakeOrder order;
  order.orderId = "230118866702712";
  order.goods = {{.name = "遊戲點卡", .num = 1, .itemId = "36001"}};
  fake.AddOrder(order);

  ASSERT_TRUE(SetStatusOp("start").second);
  ASSERT_TRUE(eventually([&] {
    return Count("select count(*) from orders where status=2") == 1 && mail.Messages().size() == 1;
  }));
  ASSERT_TRUE(SetStatusOp("stop").second);

  EXPECT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(Rows("select send_order_id from items").at(0).at(0),
            SqlValue(std::string("已发货：订单号：230118866702712")));
  EXPECT_EQ(Count("select count(*) from msg_queue where enable=1"), 0);
  ASSERT_EQ(mail.Messages().size(), 1u);
  EXPECT_THAT(mail.Messages()[0], HasSubstr("To: buyer@example.com\r\n"));
  // "【软件自动发货】请查收订单：230118866702712的发货信息" as encoded words.
  EXPECT_THAT(
      mail.Messages()[0],
      HasSubstr("Subject: =?UTF-8?B?44CQ6L2v5Lu26Ieq5Yqo5Y+R6LSn44CR6K+35p+l5pS26K6i5Y2V?=\r\n"
                " =?UTF-8?B?77yaMjMwMTE4ODY2NzAyNzEy55qE5Y+R6LSn5L+h5oGv?=\r\n"));
  EXPECT_THAT(mail.Messages()[0], HasSubstr("卡号：A-1 密码：p1"));
  EXPECT_EQ(statusBar.Texts().back(), "已停止");
  EXPECT_FALSE(serviceRunning);
}

TEST_F(ServiceCycleThreadsTest, ALostLoginStopsTheServiceFromInsideItsCycle) {
  // The start reads the sold list and the seller home page; the cycle then meets the login.
  fake.ExpireSessionAfter(kSellerHomePath, 1);
  ASSERT_TRUE(SetStatusOp("start").second);
  const DeamonEventPtr event = Events().at(0);

  ASSERT_TRUE(eventually([&] { return event->TimerStatus() == 0; }))
      << "the worker and the timer end by themselves";
  EXPECT_FALSE(serviceRunning);
  EXPECT_THAT(Events(), IsEmpty());
  EXPECT_THAT(statusBar.Texts(), ElementsAre("运行中...", "正在检查已售出订单...", "已停止"));
  EXPECT_EQ(fake.Count(kSoldItemsPath), 2) << "the start's check and one cycle";
}

TEST_F(ServiceCycleThreadsTest, AStopWaitsForTheCycleUnderWayAndOnlyThenSaysStopped) {
  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  bool released = false;
  fake.OnHost(kTradeHost, kSoldItemsPath, [&](const FakeRequest&) {
    std::unique_lock hold(lock);
    if (++calls >= 2) {  // the cycle's fetch; the start's login check goes through
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    }
    return FakeReply::Gbk("<html><body>没有订单</body></html>");
  });
  ASSERT_TRUE(SetStatusOp("start").second);
  {
    std::unique_lock hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return calls >= 2; }));
  }

  std::atomic<bool> stopped{false};
  std::thread stop([&] {
    SetStatusOp("stop");
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(serviceRunning) << "the cycle still runs";
  {
    std::lock_guard hold(lock);
    released = true;
  }
  changed.notify_all();
  stop.join();

  EXPECT_FALSE(serviceRunning);
  EXPECT_THAT(Events(), IsEmpty());
  EXPECT_THAT(statusBar.Texts(),
              ElementsAre("运行中...", "正在检查已售出订单...", "正在检查需要发货的订单...",
                          "处理订单发货中...", "消息发送中...", "运行中...", "已停止"));
}

}  // namespace
