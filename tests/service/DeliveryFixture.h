// The delivery tests' setting: the store and fake marketplace of MarketplaceFixture, seller
// notices on, a seller nick, and helpers that make categories, card items and bindings, bring
// an order to state 1 through the real discovery steps, and read back what a delivery left.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "channels/Notice.h"
#include "service/Order.h"
#include "service/ServiceState.h"
#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "tests/fakes/MarketplaceFixture.h"

using Rowset = std::vector<std::vector<SqlValue>>;

// The card category of most cases: its card template joins the two data fields with "/".
inline const std::string kCardTpl =
    R"({"CardTpl":"{数据1}/{数据2}","GoodsTpl":"卡密：{卡密内容}"})";
inline const std::string kAllChannels = R"({"Email":1,"LimitNumber":0,"WW":1,"Web":1})";

inline const std::string kBuyer = "趙小億";
inline const std::string kBuyerMail = "buyer@example.com";
inline const std::string kAlipay = "2014012300001000270012345678";
inline const std::string kSeller = "墨鹬小店";
inline const std::string kSellerMail = "seller@example.com";

class DeliveryFixture : public MarketplaceFixture {
 protected:
  void SetUp() override {
    MarketplaceFixture::SetUp();
    SetLowStockReport(&LowStockNotice());  // as the program's start-up does
    sellerNick.Set(kSeller);
    Set("notice_type_email", "1");
    Set("notice_mailto", kSellerMail);
    Set("notice_success_order", "1");
    Set("notice_failed_order", "1");
  }

  void TearDown() override {
    SetLowStockReport(nullptr);
    MarketplaceFixture::TearDown();
  }

  static int32_t AddCategory(const std::string& name, int32_t type, const std::string& tpl,
                             const std::string& ext, int32_t flg = 1) {
    CgInfo info;
    info.Name = name;
    info.Type = type;
    info.Flg = flg;
    info.Tpl = tpl;
    info.Ext = ext;
    EXPECT_FALSE(GetCategoryInstance()->Add(info));
    return info.Id;
  }

  // Items whose Data1 is the given text and Data2 that text + "p".
  static void AddItems(int32_t cgId, const std::vector<std::string>& data1) {
    for (const std::string& d : data1) {
      ItemInfo item;
      item.CgId = cgId;
      item.Data1 = d;
      item.Data2 = d + "p";
      EXPECT_FALSE(GetItemInstance().AddOne(item));
    }
  }

  static void Bind(const std::string& listing, int32_t cgId) {
    EXPECT_FALSE(GetGoodsCatoryMapInstance()->AddBind(listing, cgId));
  }

  static FakeOrder Paid(const std::string& orderId, std::vector<FakeGoodsLine> goods) {
    FakeOrder order;
    order.orderId = orderId;
    order.goods = std::move(goods);
    return order;
  }

  // The order found and read by the discovery steps, so that it waits in state 1.
  void AddReadyOrder(const FakeOrder& order) {
    fake.AddOrder(order);
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
    ASSERT_EQ(StatusOf(order.orderId), kOrderRead);
    fake.ClearRequests();
  }

  static int64_t StatusOf(const std::string& orderId) {
    const Rowset rows = Rows("select status from orders where order_id=?", {orderId});
    return rows.empty() ? -1 : std::get<int64_t>(rows[0][0].Get());
  }

  // status, text_msg, send_msg of the order.
  static std::vector<SqlValue> OrderRow(const std::string& orderId) {
    const Rowset rows =
        Rows("select status, text_msg, send_msg from orders where order_id=?", {orderId});
    return rows.empty() ? std::vector<SqlValue>{} : rows[0];
  }

  // The send_order_id of every item of the category, by id.
  static std::vector<std::string> Marks(int32_t cgId) {
    std::vector<std::string> marks;
    for (const auto& row :
         Rows("select send_order_id from items where cg_id=? order by id", {cgId})) {
      marks.push_back(std::get<std::string>(row[0].Get()));
    }
    return marks;
  }

  // store_num and store_total_num of the category's row.
  static std::vector<SqlValue> Stock(int32_t cgId) {
    return Rows("select store_num, store_total_num from category where id=?", {cgId})[0];
  }

  // type, to, from, msg, order_id, alipay_id of every waiting message, in queueing order.
  static Rowset Queue() {
    return Rows(
        "select type, `to`, `from`, msg, order_id, alipay_id from msg_queue where enable=1 order "
        "by id");
  }

  // The three buyer messages of a line's text on every channel, for the order.
  static Rowset BuyerMessages(const std::string& text, const std::string& orderId) {
    return {{int64_t{2}, kBuyer, kSeller, text, orderId, ""},
            {int64_t{1}, kBuyerMail, "", text, orderId, ""},
            {int64_t{0}, kBuyer, kSeller, text, orderId, kAlipay}};
  }

  static std::vector<SqlValue> SellerNotice(const std::string& text) {
    return {int64_t{1}, kSellerMail, "", text, "", ""};
  }

  static std::string SentTo(const std::string& orderId) { return "已发货：订单号：" + orderId; }
};
