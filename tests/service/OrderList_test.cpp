// The order list of the windows on a real database: paging with its clamps, the state filter,
// the goods lines, the state texts, putting an order back and deleting one.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "service/Order.h"
#include "tests/fakes/StoreFixture.h"

namespace {

// Tests on a real store database, each going through the shared process-wide Order.
class OrderListTest : public StoreFixture {
 protected:
  // Orders 1..n (row ids in that order); every third one waits for delivery (status 1), the
  // others are done. Order k has one goods line.
  static void AddOrders(int n) {
    // With n = 37, ids 3, 6, ..., 36 get status 1 (12 orders) and the other 25 get status 2; time
    // grows with k, so higher ids are newer.
    for (int k = 1; k <= n; ++k) {
      Exec(
          "insert into orders (order_id, alipay_id, order_status, status, buyer, buyer_email, "
          "buyer_ww, text_msg, send_msg, time) values (?, 'pay', 2, ?, ?, 'm@x', 'ww', 'text', "
          "'sent', ?)",
          {std::to_string(1000 + k), k % 3 == 0 ? 1 : 2, "buyer" + std::to_string(k),
           int64_t{1390000000} + k});
      // o_id k points at row k because the rows are inserted in order into an empty table; num k
      // gives each line its own count.
      Exec(
          "insert into order_goods (o_id, item_id, category_id, goods_name, num, text_msg) "
          "values (?, ?, 4, '點卡', ?, '')",
          {k, 36000 + k, k});
    }
  }

  static std::vector<int32_t> Ids(const std::vector<OrderInfo>& orders) {
    std::vector<int32_t> ids;
    for (const OrderInfo& order : orders) ids.push_back(order.Id);
    return ids;
  }

  // Range(37, 20) gives 37, 36, ..., 20, the newest-first order in which GetLst lists rows.
  static std::vector<int32_t> Range(int32_t from, int32_t downTo) {
    std::vector<int32_t> ids;
    for (int32_t id = from; id >= downTo; --id) ids.push_back(id);
    return ids;
  }

  // Bound to the single shared Order, so these tests exercise the same object the windows use.
  Order& order = orderInstance();
};

TEST_F(OrderListTest, NoOrders) {
  // With no rows there are no pages, and every page number, in range or not, gives an empty list.
  EXPECT_EQ(order.GetMaxPage(-1, 18), 0);
  for (int page : {-1, 0, 1, 2, 99}) EXPECT_TRUE(order.GetLst(-1, page, 18, -1).empty()) << page;
}

// 37 orders at 18 per page round up to 3 pages; at 37 per page they fit in 1, and at 1 per page
// they need 37.
TEST_F(OrderListTest, PagesOf37Orders) {
  AddOrders(37);
  EXPECT_EQ(order.GetMaxPage(-1, 18), 3);
  EXPECT_EQ(order.GetMaxPage(-1, 37), 1);
  EXPECT_EQ(order.GetMaxPage(-1, 1), 37);
  struct Case {
    int page;
    std::vector<int32_t> ids;
  };
  // Page 2 holds ids 19 down to 2 (18 rows) and page 3 only id 1; pages past the last are clamped
  // to the last, and pages below 1 to the first.
  const std::vector<Case> cases = {
      {1, Range(37, 20)}, {2, Range(19, 2)},   {3, {1}}, {4, {1}}, {99, {1}},
      {0, Range(37, 20)}, {-5, Range(37, 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(order.GetLst(-1, c.page, 18, -1)), c.ids) << c.page;
  // A given page count is used as it is.
  EXPECT_EQ(Ids(order.GetLst(-1, 3, 18, 3)), std::vector<int32_t>{1});
}

// A size below one gives zero pages and an empty list rather than an error.
TEST_F(OrderListTest, PageSizeBelowOneGivesNoPage) {
  AddOrders(3);
  for (int size : {0, -1}) {
    EXPECT_EQ(order.GetMaxPage(-1, size), 0) << size;
    EXPECT_TRUE(order.GetLst(-1, 1, size, -1).empty()) << size;
  }
}

TEST_F(OrderListTest, StateFilterListsThatStateNewestFirst) {
  AddOrders(37);
  // State 1 has 12 orders (one page of 18), state 2 has 25 (two pages), and an unused state has
  // none.
  EXPECT_EQ(order.GetMaxPage(1, 18), 1);
  EXPECT_EQ(order.GetMaxPage(2, 18), 2);
  EXPECT_EQ(order.GetMaxPage(10000, 18), 0);
  EXPECT_EQ(Ids(order.GetLst(1, 1, 18, -1)),
            (std::vector<int32_t>{36, 33, 30, 27, 24, 21, 18, 15, 12, 9, 6, 3}));
}

// Goods holds item id, name, count, two empty strings and category 4, matching the line AddOrders
// writes for k = 2.
TEST_F(OrderListTest, ListedOrderCarriesItsFieldsGoodsAndPaymentNumber) {
  AddOrders(2);
  const std::vector<OrderInfo> orders = order.GetLst(-1, 1, 18, -1);
  ASSERT_EQ(orders.size(), 2u);
  OrderInfo expected;
  expected.Id = 2;
  expected.OrderId = "1002";
  expected.OrderStatus = 2;
  expected.Status = 2;
  expected.SendMsg = "sent";
  expected.TextMsg = "text";
  expected.Buyer = "buyer2";
  expected.BuyerMail = "m@x";
  expected.BuyerWW = "ww";
  expected.Time = Time_t(1390000002);
  expected.Goods = {{"36002", "點卡", 2, "", "", 4}};
  expected.AlipayId = "pay";  // the order view shows it
  EXPECT_EQ(orders[0], expected);
  // AlipayId is also checked on its own, and again on a list filtered by state 2, so both the
  // unfiltered and the filtered listing carry it.
  EXPECT_EQ(orders[0].AlipayId, "pay");
  EXPECT_EQ(order.GetLst(2, 1, 18, -1).front().AlipayId, "pay") << "by state too";
}

TEST_F(OrderListTest, StatusTexts) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "待检查"},
      {1, "待处理"},
      {2, "已处理"},
      {9, "交易已完成"},
      {10, "交易已关闭"},
      {10000, "发货失败"},
      {10004, "非可发货的状态"},
      {20003, "20003"},
      {20006, "20006"},
      {3, "3"},
      {-7, "-7"},
  };
  // Known codes give their texts; any other code, 20003, 20006, 3 and negatives included, comes
  // back as its decimal digits.
  for (const auto& [status, text] : cases) EXPECT_EQ(GetOrderStatusText(status), text) << status;
}

TEST_F(OrderListTest, StateWordsTellInFlightFromFailed) {
  const std::vector<std::tuple<int32_t, std::string, std::string>> cases = {
      {20003, "发货结果确认中", "确认中"},
      {20003, "发货失败！", "失败"},
      {20006, "发货失败：黑名单限制", "失败"},
      {10009, "查询表单失败", "失败"},
      {10000, "库存不足", "发货失败"},
      {10004, "错误的订单状态", "非可发货的状态"},
      {10, "淘宝上交易已关闭，关闭前卡密已提交发货", "交易已关闭"},
      {2, "忽略", "已处理"},
      {1, "", "待处理"},
  };
  // 20003 is split by its text: the confirmation phrase keeps it in flight and any other text
  // reads as failed; 20006 and 10009 read as failed; the remaining codes give the same words as
  // GetOrderStatusText.
  for (const auto& [status, text, words] : cases) {
    OrderInfo info;
    info.Status = status;
    info.TextMsg = text;
    EXPECT_EQ(OrderStateText(info), words) << status << " " << text;
  }
}

// A reset by the seller's choice, from each state an order can be in.
struct ResetCase {
  std::string label;
  int32_t status;
  std::string textMsg;
  std::string sendMsg;
  Order::ResetChoice choice;
  std::string refusal;  // a piece of the error; "" = the reset is done
  // Held as int64_t so it compares equal to the integer SqlValue read back; it is ignored when the
  // reset is refused.
  int64_t afterStatus;  // when done
  std::string afterText;
  std::string afterSend;
};

// The tables of cases that start from order 1001 (row 1) in a given state.
class OrderStateFixture : public StoreFixture {
 protected:
  // Written into an empty orders table, so the order takes row id 1, the id the reset and delete
  // tests pass.
  static void StoreOrder1001(int32_t status, const std::string& textMsg,
                             const std::string& sendMsg) {
    Exec(
        "insert into orders (order_id, status, text_msg, send_msg, time) values ('1001', ?, ?, "
        "?, 1390000000)",
        {status, textMsg, sendMsg});
  }
};

class OrderResetTable : public OrderStateFixture,
                        public testing::WithParamInterface<ResetCase> {};

// A reset either succeeds and leaves the case's after-values, or fails with a message containing
// the refusal and leaves the row exactly as stored.
TEST_P(OrderResetTable, GuardsTheCardsAlreadySent) {
  const ResetCase& c = GetParam();
  StoreOrder1001(c.status, c.textMsg, c.sendMsg);
  // A local Order is used here, while the delete table goes through the shared instance.
  Order order;
  const SqlError err = order.Reset(1, c.choice);
  const auto row = Rows("select status, text_msg, send_msg from orders where id = 1")[0];
  if (c.refusal.empty()) {
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(row, (std::vector<SqlValue>{c.afterStatus, c.afterText, c.afterSend}));
  } else {
    EXPECT_NE(err.Message().find(c.refusal), std::string::npos) << err.Message();
    // The status is widened to int64_t to match the integer value read back from the row.
    EXPECT_EQ(row, (std::vector<SqlValue>{int64_t{c.status}, c.textMsg, c.sendMsg}));
  }
}

using Choice = Order::ResetChoice;
// An order in flight is refused under every choice. After a failure with cards sent, Fresh is
// refused, NewCards puts it back to 1 with both texts cleared, and StoredText sends it into flight
// again keeping the sent cards. A delivered order also goes into flight with StoredText. An order
// refused before commit resets to 1 with Fresh but has nothing stored for StoredText. An ignored
// order resets to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderResetTable,
    testing::Values(
        ResetCase{"InFlightFresh", 20003, "发货结果确认中", "K;", Choice::Fresh, "正在向淘宝确认", 0, "", ""},
        ResetCase{"InFlightNewCards", 20003, "发货结果确认中", "K;", Choice::NewCards,
                  "正在向淘宝确认", 0, "", ""},
        ResetCase{"InFlightStoredText", 20003, "发货结果确认中", "K;", Choice::StoredText,
                  "正在向淘宝确认", 0, "", ""},
        ResetCase{"RefusedWithCardsFresh", 20003, "发货失败！", "K;", Choice::Fresh,
                  "卡密已经发出", 0, "", ""},
        ResetCase{"RefusedWithCardsNewCards", 20003, "发货失败！", "K;", Choice::NewCards, "", 1,
                  "", ""},
        ResetCase{"RefusedWithCardsStoredText", 20003, "发货失败！", "K;", Choice::StoredText, "",
                  20003, "发货结果确认中", "K;"},
        ResetCase{"DeliveredStoredText", 2, "K;", "K;", Choice::StoredText, "", 20003,
                  "发货结果确认中", "K;"},
        ResetCase{"RefusedBeforeTheCommitFresh", 10004, "错误的订单状态", "", Choice::Fresh, "", 1,
                  "", ""},
        ResetCase{"RefusedBeforeTheCommitStoredText", 10004, "错误的订单状态", "",
                  Choice::StoredText, "没有已保存的发货内容", 0, "", ""},
        ResetCase{"IgnoredFresh", 2, "忽略", "忽略", Choice::Fresh, "", 1, "", ""}),
    [](const testing::TestParamInfo<ResetCase>& info) { return info.param.label; });

// A delete by the seller's choice, from each state an order can be in.
struct DeleteCase {
  std::string label;
  int32_t status;
  std::string textMsg;
  std::string sendMsg;
  Order::DeleteChoice choice;
  bool asks;            // the window asks before it deletes the order
  std::string refusal;  // a piece of the error; "" = the order and its goods lines are gone
};

class OrderDeleteTable : public OrderStateFixture,
                         public testing::WithParamInterface<DeleteCase> {};

// One goods line is added for row 1; the order is listed to check whether the window asks, then
// deleted; after a refusal the order row and its goods line both remain unchanged, otherwise both
// tables are empty.
TEST_P(OrderDeleteTable, NeverTakesAnOrderInFlightNorUnaskedOneWithCardsSent) {
  const DeleteCase& c = GetParam();
  StoreOrder1001(c.status, c.textMsg, c.sendMsg);
  Exec("insert into order_goods (o_id, item_id, category_id, goods_name, num, text_msg) values "
       "(1, '3001', 4, '點卡', 1, '')");
  // at(0) throws if nothing is listed, failing the test instead of reading past the end.
  const OrderInfo listed = orderInstance().GetLst(-1, 1, 18, -1).at(0);
  EXPECT_EQ(OrderDeleteAsks(listed), c.asks);
  const SqlError err = orderInstance().Del(1, c.choice);
  // Rows expected in each table afterwards: none after a delete, one after a refusal.
  const int64_t left = c.refusal.empty() ? 0 : 1;
  if (c.refusal.empty()) {
    EXPECT_FALSE(err) << err.Message();
  } else {
    EXPECT_NE(err.Message().find(c.refusal), std::string::npos) << err.Message();
    EXPECT_EQ(Rows("select status, text_msg, send_msg from orders"),
              (std::vector<std::vector<SqlValue>>{{int64_t{c.status}, c.textMsg, c.sendMsg}}));
  }
  EXPECT_EQ(Rows("select count(*) from orders")[0][0], SqlValue(left));
  EXPECT_EQ(Rows("select count(*) from order_goods")[0][0], SqlValue(left));
}

using Deletion = Order::DeleteChoice;
// An order in flight is refused under both choices. An order whose cards went out and then failed
// is refused with Unsent; for 20003 it is deleted with CardsSent. The window asks for those kinds,
// while delivered, closed, refused-before-commit, ignored and waiting orders are deleted without
// asking.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderDeleteTable,
    testing::Values(
        DeleteCase{"InFlight", 20003, "发货结果确认中", "K;", Deletion::Unsent, true,
                   "订单1001的发货结果正在向淘宝确认，不能删除。"},
        DeleteCase{"InFlightConfirmed", 20003, "发货结果确认中", "K;", Deletion::CardsSent, true,
                   "订单1001的发货结果正在向淘宝确认，不能删除。"},
        DeleteCase{"RefusedWithCardsUnasked", 20003, "发货失败！", "K;", Deletion::Unsent, true,
                   "订单1001的卡密已经发出，未删除。"},
        DeleteCase{"RefusedWithCardsConfirmed", 20003, "发货失败！", "K;", Deletion::CardsSent, true, ""},
        DeleteCase{"MemoFailedUnasked", 10009, "查询表单失败", "K;", Deletion::Unsent, true,
                   "卡密已经发出"},
        DeleteCase{"Delivered", 2, "K;", "K;", Deletion::Unsent, false, ""},
        DeleteCase{"ClosedInFlight", 10, "淘宝上交易已关闭", "K;", Deletion::Unsent, false, ""},
        DeleteCase{"RefusedBeforeTheCommit", 10004, "错误的订单状态", "", Deletion::Unsent, false, ""},
        DeleteCase{"Ignored", 2, "忽略", "忽略", Deletion::Unsent, false, ""},
        DeleteCase{"Waiting", 1, "", "", Deletion::Unsent, false, ""}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return info.param.label; });

// Only the status and both texts change; the time and the goods line stay as they were.
TEST_F(OrderListTest, ResetPutsTheOrderBackForDelivery) {
  AddOrders(2);
  // Refused before its delivery committed anything.
  Exec("update orders set status = 10004, text_msg = '错误的订单状态', send_msg = '' where id = 2");

  // SqlError converts to false when there is no error.
  EXPECT_FALSE(order.Reset(2));

  const OrderInfo reset = order.GetLst(-1, 1, 18, -1)[0];
  EXPECT_EQ(GetOrderStatusText(reset.Status), "待处理");
  EXPECT_EQ(reset.TextMsg, "");
  EXPECT_EQ(reset.SendMsg, "");
  EXPECT_EQ(reset.Time, Time_t(1390000002));
  EXPECT_EQ(reset.Goods.size(), 1u);
  // Listing is newest first, so index 0 is row 2 and index 1 is row 1.
  EXPECT_EQ(order.GetLst(-1, 1, 18, -1)[1].Status, 2);  // the other order untouched
}

TEST_F(OrderListTest, DelRemovesTheOrderWithItsGoodsLines) {
  AddOrders(2);
  EXPECT_FALSE(order.Del(2));
  EXPECT_EQ(Rows("select id from orders"), (std::vector<std::vector<SqlValue>>{{int64_t{1}}}));
  EXPECT_EQ(Rows("select o_id from order_goods"),
            (std::vector<std::vector<SqlValue>>{{int64_t{1}}}));
}

TEST_F(OrderListTest, FailingWritesAreReported) {
  AddOrders(2);
  // Deleting goods lines aborts, and so does any update of orders.
  Exec(
      "create trigger keep_lines before delete on order_goods begin select raise(abort, "
      "'kept'); end");
  Exec(
      "create trigger keep_status before update on orders begin select raise(abort, 'kept'); "
      "end");

  // Del reports the generic constraint message; both row counts staying at 2 show that nothing it
  // deleted remains.
  const SqlError deleted = order.Del(2);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(deleted.Message(), "constraint failed");
  // Neither delete remains.
  EXPECT_EQ(Rows("select count(*) from orders")[0][0], SqlValue(int64_t{2}));
  EXPECT_EQ(Rows("select count(*) from order_goods")[0][0], SqlValue(int64_t{2}));

  // Reset updates orders, which the second trigger aborts.
  EXPECT_TRUE(order.Reset(2));
}

// A count that is not a number makes GetLst throw rather than return the order.
TEST_F(OrderListTest, UnreadableGoodsLineRaises) {
  AddOrders(1);
  Exec("update order_goods set num = 'many'");
  EXPECT_THROW(order.GetLst(-1, 1, 18, -1), std::exception);
}

// Keys come out in alphabetical order; the goods entry has only its four keys; the time is
// formatted in local time through Time_t::Format, so the expected text is built the same way.
TEST_F(OrderListTest, ValuesForJson) {
  AddOrders(1);
  const std::vector<JsonMap> maps = order.GetValueByLstResult(order.GetLst(-1, 1, 18, -1));
  ASSERT_EQ(maps.size(), 1u);
  auto [json, err] = maps[0].JsonEncode();
  // An empty error string means the encoding succeeded.
  ASSERT_EQ(err, "");
  EXPECT_EQ(json,
            "{\"buyer\":\"buyer1\",\"buyer_mail\":\"m@x\",\"buyer_ww\":\"ww\",\"goods\":[{"
            "\"category_id\":4,\"item_id\":\"36001\",\"name\":\"點卡\",\"num\":1}],\"id\":1,"
            "\"order_id\":\"1001\",\"order_status\":2,\"send_msg\":\"sent\",\"status\":2,"
            "\"text_msg\":\"text\",\"time\":\"" +
                Time_t(1390000001).Format("Y-m-d H:i:s") + "\"}");
}

}  // namespace
