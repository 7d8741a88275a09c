// The road of one paid order on the fake marketplace, from the sold list to its memo: found,
// read, delivered from a stock of three card items, consigned with its GBK form, given its
// memo; then a second cycle that must change and post nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "service/Order.h"
#include "tests/service/DeliveryFixture.h"

namespace {

using RawFields = std::map<std::string, std::vector<std::string>>;

// The fixture's Cycle runs the three order steps in one fixed sequence, and a snapshot helper
// gathers five tables while a GBK helper converts expected form values. The single test turns on
// notices with a low-stock threshold of 2, stocks a category with three card items and binds it to
// listing 3001. It then runs one cycle and checks the rows, the message queue and both posted
// forms field by field. Last it snapshots the tables, clears the recorded requests, moves the
// clock ten seconds and cycles again, expecting unchanged tables and a single sold-list request.
class DeliveryEndToEnd : public DeliveryFixture {
 protected:
  // Each step works on what the one before left: after the first two, a new order waits in state 1
  // (as AddReadyOrder checks), and SendOrder then delivers it.
  void Cycle() {
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
    orderInstance().SendOrder();
  }

  // The rows of five tables in id order, with an empty row after each table, so that a row moving
  // from one table to the next still changes the result.
  static Rowset Everything() {
    Rowset all;
    for (const char* sql :
         {"select * from orders order by id", "select * from order_goods order by id",
          "select * from items order by id", "select * from category order by id",
          "select * from msg_queue order by id"}) {
      for (auto& row : Rows(sql)) all.push_back(std::move(row));
      all.push_back({});  // between two tables
    }
    return all;
  }

  // The forms carry GBK text, so expected values are converted the same way before comparing.
  static std::string Gbk(const std::string& utf8) { return String(utf8).UTF8ToGBK(); }
};

TEST_F(DeliveryEndToEnd, PaidOrderIsDeliveredOnceFromStock) {
  Set("notice_paid_order", "1");
  Set("notice_store_enable", "1");
  Set("notice_store_num", "2");
  const int32_t cg = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(cg, {"a", "b", "c"});
  Bind("3001", cg);
  const std::string orderId = "230118866702712";
  fake.AddOrder(Paid(orderId, {{.name = "点卡", .num = 2, .itemId = "3001"}}));

  Cycle();

  const std::string line = "【点卡】的发货信息：卡密：a/apb/bp";
  const std::string text = line + "\r\n";
  const int64_t now = clock.UnixSeconds();
  EXPECT_EQ(Rows("select order_id, order_url, status, order_status, alipay_id, buyer, "
                 "buyer_email, buyer_ww, text_msg, send_msg, time from orders"),
            (Rowset{{orderId, FakeMarketplace::DetailUrl(orderId), int64_t{2}, int64_t{2}, kAlipay,
                     kBuyer, kBuyerMail, kBuyer, text, text, now}}));
  // The order's row id, read from the value variant, links its order_goods row through o_id.
  const auto id = std::get<int64_t>(Rows("select id from orders")[0][0].Get());
  EXPECT_EQ(Rows("select o_id, item_id, category_id, goods_name, num, text_msg from order_goods"),
            (Rowset{{id, int64_t{3001}, int64_t{cg}, "点卡", int64_t{2}, ""}}));
  EXPECT_EQ(Rows("select cg_id, data1, data2, data3, send_order_id from items order by id"),
            (Rowset{{int64_t{cg}, "a", "ap", "", SentTo(orderId)},
                    {int64_t{cg}, "b", "bp", "", SentTo(orderId)},
                    {int64_t{cg}, "c", "cp", "", ""}}));
  // Two of three items went out, so store_num is 3 - 2 = 1 while store_total_num stays 3.
  EXPECT_EQ(Stock(cg), (std::vector<SqlValue>{int64_t{1}, int64_t{3}}));
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 1);
  // The paid notice, the low-stock notice of the second item (1 left, below 2), the buyer's
  // messages on the three channels, and the success notice.
  Rowset queue{SellerNotice("买家" + kBuyer + "已拍下并付款：点卡×2 "),
               SellerNotice("点卡的库存量已经不足2件，当前为1件。")};
  for (auto& message : BuyerMessages(line, orderId)) queue.push_back(message);
  queue.push_back(SellerNotice("订单：" + orderId + "发货成功，含商品：点卡×2 "));
  EXPECT_EQ(Queue(), queue);
  // Every queued message starts with zero error_times and zero create_time.
  EXPECT_EQ(Rows("select count(*) from msg_queue where error_times<>0 or create_time<>0"),
            (Rowset{{int64_t{0}}}));

  // The forms as they went over the wire: GBK values, the page's fields and the system's own.
  std::vector<FakeRequest> consignPosts;
  // The consign path also gets the page's GETs; only the POSTs are the consignment.
  for (const FakeRequest& r : fake.RequestsTo(kConsignPath)) {
    if (r.method == "POST") consignPosts.push_back(r);
  }
  ASSERT_EQ(consignPosts.size(), 1u);
  EXPECT_EQ(consignPosts[0].host, kLogisticsHost);
  EXPECT_EQ(consignPosts[0].query, "trade_id=" + orderId);
  EXPECT_EQ(consignPosts[0].FormFields(), (RawFields{{"_tb_token_", {"e7e3b5e33e3b3"}},
                                                     {"tradeId", {orderId}},
                                                     {"_fmw.n._0.g", {Gbk(text)}},
                                                     {"event_submit_do_dummy", {"1"}},
                                                     {"action", {"user/consign_action"}},
                                                     {"_fmw.f._0.fe", {""}},
                                                     {"_fmw.f._0.fet", {""}},
                                                     {"mailNo", {""}}}));
  std::vector<FakeRequest> memoPosts;
  for (const FakeRequest& r : fake.RequestsTo(kMemoPath)) {
    if (r.method == "POST") memoPosts.push_back(r);
  }
  ASSERT_EQ(memoPosts.size(), 1u);
  EXPECT_EQ(memoPosts[0].host, kTradeHost);
  EXPECT_EQ(memoPosts[0].query, "user_type=1&biz_order_id=" + orderId);
  EXPECT_EQ(memoPosts[0].FormFields(), (RawFields{{"_tb_token_", {"e7e3b5e33e3b3"}},
                                                  {"biz_order_id", {orderId}},
                                                  {"user_type", {"1"}},
                                                  {"flag", {"1"}},
                                                  {"memo", {Gbk(text)}}}));

  const Rowset before = Everything();
  // Clearing the requests makes the count below cover the second cycle alone.
  fake.ClearRequests();
  // Ten seconds on, any row stamped with the current time would differ from the snapshot.
  clock.Advance(std::chrono::seconds(10));

  Cycle();

  // The order now in state 2 is neither read nor delivered again, so only the sold list is
  // fetched.
  EXPECT_EQ(Everything(), before);
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0].path, kSoldItemsPath);
}

}  // namespace
