// Order delivery through the fake marketplace on loopback, one case per outcome: the order's
// status and texts, the card items' marks and stock counts, the queued messages and notices,
// and the consignment and memo posts that the marketplace received.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/Error.h"
#include "basekit/Hosts.h"
#include "service/Consign.h"
#include "service/DeliveryText.h"
#include "service/Exception.h"
#include "service/OrderDelivery.h"
#include "store/Database.h"
#include "store/MsgQueue.h"
#include "tests/fakes/PostDroppingServer.h"
#include "tests/service/DeliveryFixture.h"
#include "tests/sqldriver/RawDb.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Fixture for delivery cases. Each test stocks categories, adds ready orders and runs SendOrder on
// the calling thread. It then compares the orders row, the card item marks, the stock counts and
// the message queue with what the fake marketplace recorded. The helpers give a two-of-three card
// order, the exact field maps expected in the consignment and memo posts, and a consign page whose
// post answer each test chooses.
class DeliveryTest : public DeliveryFixture {
 protected:
  // The card category "点卡" with three items a, b, c, bound to listing 3001.
  int32_t CardStock(const std::string& ext = kAllChannels) {
    // The returned category id is what Marks and Stock take, so tests can check which of a, b and
    // c went to which order.
    const int32_t cg = AddCategory("点卡", 1, kCardTpl, ext);
    // Three items, so the default two-item order leaves c unmarked and a stock count of 1 of 3.
    AddItems(cg, {"a", "b", "c"});
    // An order line whose itemId is "3001" draws from this category; a line with an unbound itemId
    // finds nothing to deliver.
    Bind("3001", cg);
    return cg;
  }

  // One goods line named after the category. With num at its default of 2 it takes a and b and
  // leaves c.
  static FakeOrder CardOrder(const std::string& orderId, int num = 2) {
    return Paid(orderId, {{.name = "点卡", .num = num, .itemId = "3001"}});
  }

  // The whole map is compared, so any field added to or dropped from the consignment post fails
  // the tests. The note field "_fmw.n._0.g" carries the delivery text, and the mail number stays
  // empty.
  static Fields ConsignFieldsFor(const std::string& orderId, const std::string& note) {
    return {{"_tb_token_", "e7e3b5e33e3b3"},
            {"tradeId", orderId},
            {"_fmw.n._0.g", note},
            {"event_submit_do_dummy", "1"},
            {"action", "user/consign_action"},
            {"_fmw.f._0.fe", ""},
            {"_fmw.f._0.fet", ""},
            {"mailNo", ""}};
  }

  // The memo post's expected fields; the memo carries the full stored delivery text of the order.
  static Fields MemoFieldsFor(const std::string& orderId, const std::string& memo) {
    return {{"_tb_token_", "e7e3b5e33e3b3"},
            {"biz_order_id", orderId},
            {"user_type", "1"},
            {"flag", "1"},
            {"memo", memo}};
  }

  // Serves the consign page as the one-line form; the post gets the reply that `post` makes.
  void ServeConsign(std::function<FakeReply(const FakeRequest&)> post) {
    // Replaces the consign route for this test. A GET gets a form named orderForm holding only a
    // token input. A POST goes to `post`, so a test can cut, refuse or redirect the answer, or
    // read the database at the moment of the post.
    fake.OnHost(kLogisticsHost, kConsignPath, [post](const FakeRequest& r) {
      // Only the post is routed to the test's handler; reads of the page always get the same form.
      if (r.method == "POST") return post(r);
      return FakeReply::Gbk(
          "<h2>确认收货信息及交易详情</h2><form id=\"orderForm\" name=\"orderForm\" "
          "method=\"post\" ><input name=\"_tb_token_\" value=\"t\"></form>");
    });
  }
};

// Each item x renders as "x/xp", so a and b give "a/apb/bp". This matches "a/ap" for a alone and
// "c/cpd/dp" for c and d in later tests. Stored texts add "\r\n" to this line.
const std::string kTwoCards = "【点卡】的发货信息：卡密：a/apb/bp";

// Full success path for one card line: stored texts, marks, stock, queue, and the consignment and
// memo posts.
TEST_F(DeliveryTest, DeliversOneCardLine) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));

  // One delivery cycle, run on this thread; the fake marketplace answers from its own thread.
  orderInstance().SendOrder();

  // Every goods line ends with "\r\n", even the only or the last one.
  const std::string textMsg = kTwoCards + "\r\n";
  // Status 2 with text_msg and send_msg both equal to the delivered text.
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{2}, textMsg, textMsg}));
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  // Stock reads as remaining, then total: 3 items less the 2 sent gives 1 of 3.
  EXPECT_EQ(Stock(cg), (std::vector<SqlValue>{int64_t{1}, int64_t{3}}));
  // The buyer's messages come first, then the seller's notice. The notice lists each goods line as
  // name×num followed by a space.
  Rowset expected = BuyerMessages(kTwoCards, "1001");
  expected.push_back(SellerNotice("订单：1001发货成功，含商品：点卡×2 "));
  EXPECT_EQ(Queue(), expected);
  ASSERT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(fake.Consignments()[0].orderId, "1001");
  // For a one-line text the consignment note is the stored text itself.
  EXPECT_EQ(fake.Consignments()[0].fields, ConsignFieldsFor("1001", textMsg));
  ASSERT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(fake.Memos()[0].fields, MemoFieldsFor("1001", textMsg));
  // The detail and snapshot pages again, the consign page and its post, the memo page and
  // its post.
  EXPECT_EQ(fake.Requests().size(), 6u);
}

// Two lines from two kinds of category. The card category sends only by email, while the kind-2
// category has no items, no quantity limit and only the IM channel. The ww_sender setting becomes
// the IM sender.
TEST_F(DeliveryTest, DeliversTwoLinesOfTwoCategories) {
  Set("ww_sender", "客服旺旺");
  // Only Email is on for this category, so its line's text is queued once, to the buyer's mail.
  const int32_t cards = AddCategory("点卡", 1, kCardTpl, R"({"Email":1})");
  AddItems(cards, {"a", "b"});
  Bind("3001", cards);
  // The template's "$1" and backslash-zero come out exactly as written in the text asserted below,
  // so this fixed text goes through without substitution.
  const int32_t fixed =
      AddCategory("会员", 2, R"({"GoodsTpl":"激活码：VIP-$1 \\0"})", R"({"LimitNumber":0,"WW":1})");
  Bind("3002", fixed);
  // The fixed line asks for 3 but uses no stock. Only the single card line takes an item, leaving
  // b unmarked and 1 of 2 in stock.
  AddReadyOrder(Paid("1002", {{.name = "点卡", .num = 1, .itemId = "3001"},
                              {.name = "会员", .num = 3, .itemId = "3002"}}));

  orderInstance().SendOrder();

  const std::string first = "【点卡】的发货信息：卡密：a/ap";
  const std::string second = "【会员】的发货信息：激活码：VIP-$1 \\0";
  const std::string textMsg = first + "\r\n" + second + "\r\n";
  EXPECT_EQ(OrderRow("1002"), (std::vector<SqlValue>{int64_t{2}, textMsg, textMsg}));
  EXPECT_EQ(Marks(cards), (std::vector<std::string>{SentTo("1002"), ""}));
  EXPECT_EQ(Stock(cards), (std::vector<SqlValue>{int64_t{1}, int64_t{2}}));
  // Each line's message goes only on its own category's channels and carries only that line's
  // text, not the whole stored text. Email has an empty sender; IM uses the ww_sender value.
  EXPECT_EQ(Queue(), (Rowset{{int64_t{1}, kBuyerMail, "", first, "1002", ""},
                             {int64_t{2}, kBuyer, "客服旺旺", second, "1002", ""},
                             SellerNotice("订单：1002发货成功，含商品：点卡×1 会员×3 ")}));
  ASSERT_EQ(fake.Consignments().size(), 1u);
  // For this two-line text the consignment note is what ConsignNote makes of it, while the memo
  // still gets the raw stored text.
  EXPECT_EQ(fake.Consignments()[0].fields, ConsignFieldsFor("1002", ConsignNote(textMsg)));
  ASSERT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(fake.Memos()[0].fields, MemoFieldsFor("1002", textMsg));
}

// One refusal of a one-line order of two card items, from stock a, b, c.
struct Refusal {
  std::string label = "";
  // Applied to the fake order before it is added, to put the marketplace into the refusing state.
  std::function<void(FakeOrder&)> change = [](FakeOrder&) {};
  std::string ext = kAllChannels;
  std::string blackList = "";
  // Quantity on the single card line; it is also written into the expected notice.
  int num = 2;
  // Stored status and reason expected after the cycle. The reason also opens the seller's notice.
  int64_t status = 0;
  std::string text = "";
  // Posts the fake recorded. Both stay 0 for refusals that happen before the consignment post.
  size_t consignments = 0;
  size_t memos = 0;
  // Refused after the consignment was committed and posted: items and messages stay.
  bool afterCommit = false;
  // The state is refused before the goods lines are read, so its notice names none.
  bool linesNamed = true;
};

// Each Refusal value runs the same single-order cycle and its checks.
class DeliveryRefusals : public DeliveryTest, public testing::WithParamInterface<Refusal> {};

TEST_P(DeliveryRefusals, StoreStatusAndReason) {
  const Refusal& c = GetParam();
  // An empty black_list, the default, lets the blacklist never match.
  Set("black_list", c.blackList);
  const int32_t cg = CardStock(c.ext);
  FakeOrder order = CardOrder("1001", c.num);
  c.change(order);
  AddReadyOrder(order);
  // Replaces the default consign page with a form whose body is a paragraph and no inputs, so the
  // form is found but no field can be matched.
  if (c.label == "ConsignFormWithoutInputs") {
    fake.OnHost(kLogisticsHost, kConsignPath,
                FakeReply::Gbk("<h2>确认收货信息及交易详情</h2><form id=\"orderForm\" action=\"\" "
                               "method=\"post\" name=\"orderForm\" "
                               "data-url=\"/user/mailno_validate_sxe.htm\">\n<p>无</p>\n</form>"));
  }

  orderInstance().SendOrder();

  // Asserted first so the index reads below cannot run past a short row.
  const std::vector<SqlValue> row = OrderRow("1001");
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], SqlValue(c.status));
  EXPECT_EQ(row[1], SqlValue(c.text));
  // The reason is followed directly by the goods list. For a state refused before the lines are
  // read, the list is empty.
  const std::string notice = "订单：1001发货失败，原因：" + c.text + "含商品：" +
                             (c.linesNamed ? "点卡×" + std::to_string(c.num) + " " : "");
  // Refused after the post: the committed text, marks, stock and buyer messages stay, and the
  // failure notice follows the messages.
  if (c.afterCommit) {
    EXPECT_EQ(row[2], SqlValue(kTwoCards + "\r\n"));
    EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
    EXPECT_EQ(Stock(cg), (std::vector<SqlValue>{int64_t{1}, int64_t{3}}));
    Rowset expected = BuyerMessages(kTwoCards, "1001");
    expected.push_back(SellerNotice(notice));
    EXPECT_EQ(Queue(), expected);
  } else {
    // Refused before the commit: nothing stored beyond the reason, every item free, full stock,
    // and only the seller's notice queued.
    EXPECT_EQ(row[2], SqlValue(""));
    EXPECT_EQ(Marks(cg), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(Stock(cg), (std::vector<SqlValue>{int64_t{3}, int64_t{3}}));
    EXPECT_EQ(Queue(), Rowset{SellerNotice(notice)});
  }
  EXPECT_EQ(fake.Consignments().size(), c.consignments);
  EXPECT_EQ(fake.Memos().size(), c.memos);
}

// Each case's status and reason code the refusal point. 20003 is reused for a consignment refused
// after its post, and later tests pair it with the in-flight text.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeliveryRefusals,
    testing::Values(
        Refusal{.label = "AlreadyShipped",
                .change = [](FakeOrder& o) { o.state = kFakeShipped; },
                .status = 10004,
                .text = "错误的订单状态",
                .linesNamed = false},
        Refusal{.label = "QuantityLimit",
                .ext = R"({"Email":1,"LimitNumber":1.9,"WW":1,"Web":1})",
                .status = 20005,
                .text = "发货失败：单件购买限制"},
        Refusal{.label = "Blacklist",
                .blackList = "someone\r\n\r\n  趙小億  \r\n",
                .status = 20006,
                .text = "发货失败：黑名单限制"},
        Refusal{.label = "UnreadableCount",
                .num = 0,
                .status = 10008,
                .text = "发货失败：无法读取购买数量"},
        Refusal{.label = "NotConsignable",
                .change = [](FakeOrder& o) { o.consignable = false; },
                .status = 20001,
                .text = "当前订单不可进行发货处理"},
        Refusal{.label = "NoConsignForm",
                .change = [](FakeOrder& o) { o.consignLayout = 0; },
                .status = 20002,
                .text = "未找到发货表单"},
        Refusal{.label = "ConsignFormWithoutInputs", .status = 20007, .text = "发货匹配规则1失败"},
        Refusal{.label = "ConsignRefusedAfterPost",
                .change = [](FakeOrder& o) { o.consignReply = "系统繁忙，请稍后再试"; },
                .status = 20003,
                .text = "发货失败！",
                .consignments = 1,
                .afterCommit = true},
        Refusal{.label = "NoMemoForm",
                .change = [](FakeOrder& o) { o.memoForm = false; },
                .status = 10009,
                .text = "查询表单失败",
                .consignments = 1,
                .afterCommit = true}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.label; });

// A consignment or memo post that the marketplace's page redirects to another host: the text
// never goes there. A refused consignment leaves the order in flight with its items and
// messages, to be settled from the marketplace's state; a refused memo counts as posted.
struct OffHostRedirect {
  // Test name suffix.
  std::string label;
  // True redirects the memo post; false redirects the consignment post.
  bool memo = false;
  // The redirect status sent back for the post.
  int status = 307;
};

class DeliveryOffHostRedirects : public DeliveryTest,
                                 public testing::WithParamInterface<OffHostRedirect> {
 protected:
  // Routes the foreign host to this server, so a client that followed the redirect would be
  // recorded here rather than fail.
  DeliveryOffHostRedirects() { foreign.Route({kForeignHost}); }
  FakeHttpServer foreign;
};

TEST_P(DeliveryOffHostRedirects, NeverCarryTheTextOffTheMarketplace) {
  const OffHostRedirect& c = GetParam();
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  // The redirect points at the foreign server, which would answer with the success page. The test
  // depends on no request ever reaching it.
  const FakeReply away = FakeReply::Redirect(c.status, kHttp + kForeignHost + "/take");
  foreign.On("/take", FakeReply::Gbk("恭喜您，操作成功"));
  if (c.memo) {
    // Memo page with a form and token, so the memo post is made and then redirected.
    fake.OnHost(kTradeHost, kMemoPath, [away](const FakeRequest& r) {
      if (r.method == "POST") return away;
      return FakeReply::Gbk(
          "<form id=\"form1\" name=\"form1\" action=\"#\" method=\"post\">"
          "<input name=\"_tb_token_\" value=\"t\"></form>");
    });
  } else {
    // The consignment post, not the page read, gets the redirect.
    ServeConsign([away](const FakeRequest&) { return away; });
  }

  orderInstance().SendOrder();

  // Neither redirected post was followed, whatever its status.
  EXPECT_TRUE(foreign.Requests().empty());
  const std::string text = kTwoCards + "\r\n";
  const std::vector<SqlValue> row = OrderRow("1001");
  // A redirected memo still counts as posted: status 2 and a success notice.
  if (c.memo) {
    EXPECT_EQ(row, (std::vector<SqlValue>{int64_t{2}, text, text}));
  } else {
    // A redirected consignment leaves the order in flight with its text, and no memo page is even
    // read.
    EXPECT_EQ(row, (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", text}));
    EXPECT_EQ(fake.Count(kMemoPath), 0);
  }
  // Both cases keep the items marked, since the commit came before the post.
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  Rowset expected = BuyerMessages(kTwoCards, "1001");
  if (c.memo) expected.push_back(SellerNotice("订单：1001发货成功，含商品：点卡×2 "));
  EXPECT_EQ(Queue(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Posts, DeliveryOffHostRedirects,
    testing::Values(OffHostRedirect{.label = "Consign307", .status = 307},
                    OffHostRedirect{.label = "Consign308", .status = 308},
                    OffHostRedirect{.label = "Consign302", .status = 302},
                    OffHostRedirect{.label = "Memo307", .memo = true, .status = 307},
                    OffHostRedirect{.label = "Memo308", .memo = true, .status = 308}),
    [](const testing::TestParamInfo<OffHostRedirect>& info) { return info.param.label; });

// Five items wanted against three in stock, with notice_store_enable on.
TEST_F(DeliveryTest, TooLittleStockKeepsTheShortageNoticeAndMarksNothing) {
  Set("notice_store_enable", "1");
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001", 5));

  orderInstance().SendOrder();

  // Status 10000 with the shortage reason and no send_msg, since nothing was committed.
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{10000}, "库存不足", ""}));
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(Stock(cg), (std::vector<SqlValue>{int64_t{3}, int64_t{3}}));
  // The shortage notice, giving 3 on hand and 5 needed, is queued before the order's failure
  // notice.
  EXPECT_EQ(Queue(), (Rowset{SellerNotice("商品：点卡库存不足，现有3件，需要 5件"),
                             SellerNotice("订单：1001发货失败，原因：库存不足含商品：点卡×5 ")}));
  EXPECT_EQ(fake.Count(kConsignPath), 0);
  EXPECT_EQ(fake.Count(kMemoPath), 0);
}

// No line can be delivered: 3001 is unbound, 3002's category is switched off by the last argument
// 0, and 3003 is a kind-3 category.
TEST_F(DeliveryTest, OrderWithoutDeliverableLineIsIgnored) {
  const int32_t off = AddCategory("停用", 1, kCardTpl, kAllChannels, 0);
  AddItems(off, {"x"});
  Bind("3002", off);
  Bind("3003", AddCategory("其他", 3, kCardTpl, R"({"LimitNumber":0,"WW":1})"));
  AddReadyOrder(Paid("1003", {{.name = "未绑定", .num = 1, .itemId = "3001"},
                              {.name = "停用", .num = 1, .itemId = "3002"},
                              {.name = "其他", .num = 2, .itemId = "3003"}}));

  orderInstance().SendOrder();

  // An order with nothing to deliver is closed as status 2, with the ignored marker in both texts
  // and no post.
  EXPECT_EQ(OrderRow("1003"), (std::vector<SqlValue>{int64_t{2}, "忽略", "忽略"}));
  EXPECT_EQ(Marks(off), std::vector<std::string>{""});
  // The success notice still names every line, including the unbound one.
  EXPECT_EQ(Queue(), Rowset{SellerNotice("订单：1003发货成功，含商品：未绑定×1 停用×1 其他×2 ")});
  EXPECT_EQ(fake.Count(kConsignPath), 0);
  EXPECT_EQ(fake.Count(kMemoPath), 0);
}

// A template that is not JSON makes SendOrder throw Error. The cycle stops there, so 1001 stays
// ready and 1002 stays at kOrderRead, untried.
TEST_F(DeliveryTest, BadTemplateLeavesTheOrderAndTheOnesAfterItWaiting) {
  const int32_t broken = AddCategory("坏模板", 1, "not json", kAllChannels);
  AddItems(broken, {"x"});
  Bind("3009", broken);
  const int32_t cg = CardStock();
  AddReadyOrder(Paid("1001", {{.name = "坏模板", .num = 1, .itemId = "3009"}}));
  AddReadyOrder(CardOrder("1002"));

  EXPECT_THROW(orderInstance().SendOrder(), Error);

  // Status 1 with empty texts: nothing from the failed order was kept.
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{1}, "", ""}));
  EXPECT_EQ(StatusOf("1002"), kOrderRead);
  EXPECT_EQ(Marks(broken), std::vector<std::string>{""});
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(fake.Count(kConsignPath), 0);
}

// The consign page read fails once before the commit. The whole order is rolled back, and the next
// cycle delivers it normally.
TEST_F(DeliveryTest, ConsignPageLostBeforeTheCommitRollsBackAndIsTriedAgain) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  // Fails only the next request to the consign path, so the second cycle's page read succeeds.
  fake.FailNext(kConsignPath, 1);

  EXPECT_THROW(orderInstance().SendOrder(), Error);

  // Rolled back: the order is still ready, no item is marked and nothing is queued.
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{1}, "", ""}));
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(fake.Consignments().empty());

  orderInstance().SendOrder();

  EXPECT_EQ(StatusOf("1001"), kOrderDone);
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  EXPECT_EQ(fake.Consignments().size(), 1u);
}

// Reads the database from inside the post handler to show that marks, messages and the in-flight
// status are committed before the consignment post goes out.
TEST_F(DeliveryTest, CommitsTheUnansweredConsignmentRightBeforeThePost) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  Rowset atPost;
  std::vector<std::string> marksAtPost;
  size_t queuedAtPost = 0;
  ServeConsign([&](const FakeRequest&) {
    // Read from the server's thread: only what the delivery has committed is visible.
    atPost = Rows("select status, text_msg, send_msg from orders where order_id='1001'");
    marksAtPost = Marks(cg);
    queuedAtPost = Queue().size();
    return FakeReply::Gbk("恭喜您，操作成功");
  });

  orderInstance().SendOrder();

  // At post time the order is in flight (20003 with the pending reason), and send_msg already
  // holds the text.
  EXPECT_EQ(atPost, (Rowset{{int64_t{20003}, "发货结果确认中", kTwoCards + "\r\n"}}));
  EXPECT_EQ(marksAtPost, (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  // Three rows at post time: the buyer's messages, and no seller notice yet, since the notice
  // follows the answer.
  EXPECT_EQ(queuedAtPost, 3u);
  EXPECT_EQ(StatusOf("1001"), kOrderDone);
}

// Two orders in one cycle. The fake applies 1001's consignment but cuts its answer, while 1002
// gets a whole answer, so 1001 is left in flight and 1002 is delivered in the same cycle.
TEST_F(DeliveryTest, CutConsignAnswerLeavesTheOrderInFlightUntilTheNextCycleFindsItShipped) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  AddReadyOrder(CardOrder("1002", 1));
  // The marketplace applies the consignment of 1001, but its answer is cut.
  ServeConsign([this](const FakeRequest& r) {
    const std::string orderId = r.Param("trade_id");
    fake.UpdateOrder(orderId, [](FakeOrder& o) { o.state = kFakeShipped; });
    // The 200 padding bytes make the body longer than the cut, so a cut after 10 bytes leaves the
    // answer incomplete.
    FakeReply reply = FakeReply::Gbk("恭喜您，操作成功，已发货。" + std::string(200, '.'));
    return orderId == "1001" ? reply.CutAfter(10) : reply;
  });

  orderInstance().SendOrder();

  // 1001 is in flight with its items and messages; the cycle went on with 1002.
  const std::string text = kTwoCards + "\r\n";
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", text}));
  EXPECT_EQ(StatusOf("1002"), kOrderDone);
  // 1002, with one item, takes c, the one left after 1001's a and b.
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), SentTo("1002")}));
  // No memo for 1001 while its answer is unknown.
  ASSERT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(fake.Memos()[0].orderId, "1002");
  Rowset expected = BuyerMessages(kTwoCards, "1001");
  for (const auto& row : BuyerMessages("【点卡】的发货信息：卡密：c/cp", "1002")) {
    expected.push_back(row);
  }
  expected.push_back(SellerNotice("订单：1002发货成功，含商品：点卡×1 "));
  EXPECT_EQ(Queue(), expected);

  // The next cycle reads 1001 shipped: delivered with its stored text and its memo.
  orderInstance().SendOrder();
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{2}, text, text}));
  ASSERT_EQ(fake.Memos().size(), 2u);
  EXPECT_EQ(fake.Memos()[1].orderId, "1001");
  EXPECT_EQ(fake.Memos()[1].fields.at("memo"), text);
  // Four requests from the first cycle, a page read and a post for each order; the second cycle
  // adds none.
  EXPECT_EQ(fake.Count(kConsignPath), 4);  // no page read or post again for 1001
  expected.push_back(SellerNotice("订单：1001发货成功，含商品：点卡×2 "));
  EXPECT_EQ(Queue(), expected);
}

// The real clock, with a hook run before each of its sleeps.
class HookedClock final : public Clock {
 public:
  explicit HookedClock(std::function<void()> hook) : hook_(std::move(hook)) {}
  TimePoint Now() override { return SystemClock().Now(); }
  int64_t UnixSeconds() override { return SystemClock().UnixSeconds(); }
  // The hook runs before the real sleep, so it can release a lock that the sleeping thread will
  // retry after waking.
  void SleepFor(Duration d) override {
    hook_();
    SystemClock().SleepFor(d);
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override {
    return SystemClock().WaitFor(lock, cv, d, pred);
  }

 private:
  std::function<void()> hook_;
};

// A second connection holds the write lock from the consignment answer until the delivery thread
// first pauses to retry. The delivery's write must still land after that single pause.
TEST_F(DeliveryTest, WriteLockHeldAcrossTheConsignAnswerStillRecordsTheDelivery) {
  CardStock();
  AddReadyOrder(CardOrder("1001"));
  // Another connection takes the write lock while the marketplace answers the consignment, and
  // keeps it past the busy timeout of the delivered order's write: until that write's retry.
  // It waits, as any connection does, for a write that another thread of the program (a
  // settings save) may be finishing.
  std::unique_ptr<RawDb> holder;
  ServeConsign([&](const FakeRequest&) {
    // Opened with a busy timeout of 5000 on the same database file; BEGIN IMMEDIATE takes SQLite's
    // write lock at once.
    holder = std::make_unique<RawDb>(kDbFile, 5000);
    EXPECT_EQ(holder->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    return FakeReply::Gbk("恭喜您，操作成功");
  });
  // The delivery's own pauses: other threads of the program sleep through the clock too.
  const std::thread::id delivery = std::this_thread::get_id();
  int pauses = 0;
  HookedClock clock([&] {
    // Other threads also sleep through the current clock; only the delivery thread's pauses count
    // and release the lock.
    if (std::this_thread::get_id() != delivery) return;
    ++pauses;
    if (holder) {
      // Commits the held transaction on the first pause, so the retried write finds the lock free.
      EXPECT_EQ(holder->Exec("COMMIT"), SQLITE_OK);
    }
    holder.reset();
  });
  // Swapped in for this cycle only and swapped back to the fixture's clock right after.
  SetCurrentClock(&clock);
  orderInstance().SendOrder();
  SetCurrentClock(&this->clock);

  // Exactly one pause: the lock was held past the first attempt and freed before the retry.
  EXPECT_EQ(pauses, 1);
  const std::string text = kTwoCards + "\r\n";
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{2}, text, text}));
  EXPECT_EQ(fake.Memos().size(), 1u);
}

// An order in flight (its consignment's answer was cut, the marketplace did not apply it),
// settled by the next cycle from what the marketplace shows then.
struct Settlement {
  std::string label;
  // Runs between the two cycles to change what the marketplace shows; null leaves the order paid
  // there.
  std::function<void(FakeMarketplace&)> meanwhile = nullptr;
  // Answer to a second consignment post. If it holds the success phrase, the fake also marks the
  // order shipped.
  std::string secondReply = "恭喜您，操作成功";
  int64_t status = 2;
  // Expected reason; empty means the reason equals the delivery text.
  std::string text = "";  // "" = the delivery text
  // Consignment posts over both cycles; 1 means the second cycle did not post again.
  size_t posts = 2;
  size_t memos = 1;
};

class InFlightSettlement : public DeliveryTest, public testing::WithParamInterface<Settlement> {};

TEST_P(InFlightSettlement, OnlyTheMarketplacesOwnAnswerEndsIt) {
  const Settlement& c = GetParam();
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  std::vector<std::string> notes;
  ServeConsign([&](const FakeRequest& r) {
    notes.push_back(String(r.FormValue("_fmw.n._0.g")).GBKToUTF8());
    // The first post's answer is cut after 5 bytes, which leaves the order in flight.
    if (notes.size() == 1) return FakeReply::Gbk("恭喜您，操作成功" + std::string(200, '.')).CutAfter(5);
    // Only a success answer ships the order at the fake; a refusal leaves it paid.
    if (c.secondReply.find("恭喜您") != std::string::npos) {
      fake.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeShipped; });
    }
    return FakeReply::Gbk(c.secondReply);
  });
  orderInstance().SendOrder();
  const std::string text = kTwoCards + "\r\n";
  // The starting point of every case: in flight with the text committed.
  ASSERT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", text}));
  if (c.meanwhile) c.meanwhile(fake);

  orderInstance().SendOrder();

  EXPECT_EQ(OrderRow("1001"),
            (std::vector<SqlValue>{c.status, c.text.empty() ? text : c.text, text}));
  EXPECT_EQ(notes.size(), c.posts);
  // Every post, the first or a second one, carries the same stored text; nothing is rebuilt from
  // new items.
  for (const std::string& note : notes) EXPECT_EQ(note, text);
  EXPECT_EQ(fake.Memos().size(), c.memos);
  // The cards stay with the order, and its buyer got one set of messages only.
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  EXPECT_EQ(Rows("select count(*) from msg_queue where order_id='1001'"),
            (Rowset{{int64_t{3}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, InFlightSettlement,
    testing::Values(
        Settlement{.label = "ShippedThere",
                   .meanwhile =
                       [](FakeMarketplace& f) {
                         f.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeShipped; });
                       },
                   .posts = 1},
        Settlement{.label = "CompletedThere",
                   .meanwhile =
                       [](FakeMarketplace& f) {
                         f.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeCompleted; });
                       },
                   .posts = 1},
        Settlement{.label = "StillWaitingIsPostedAgain"},
        Settlement{.label = "RefusedWhenPostedAgain",
                   .secondReply = "系统繁忙，请稍后再试",
                   .status = 20003,
                   .text = "发货失败！",
                   .memos = 0},
        Settlement{.label = "ClosedThere",
                   .meanwhile =
                       [](FakeMarketplace& f) {
                         f.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeClosed; });
                       },
                   .status = 10,
                   .text = "淘宝上交易已关闭，关闭前卡密已提交发货；买家消息已发出、放弃或正在发送0条，"
                           "未发出的3条已撤回",
                   .posts = 1,
                   .memos = 0},
        Settlement{.label = "DetailPageUnreadableWaits",
                   .meanwhile = [](FakeMarketplace& f) { f.FailNext(kDetailPath, 3); },
                   .status = 20003,
                   .text = "发货结果确认中",
                   .posts = 1,
                   .memos = 0}),
    [](const testing::TestParamInfo<Settlement>& info) { return info.param.label; });

// An in-flight order closed at the marketplace after one buyer message left the queue. The closed
// reason counts 1 sent and 2 withdrawn, and the order is left alone afterwards.
TEST_F(DeliveryTest, OrderClosedInFlightIsToldClosedAndItsUnsentMessagesWithdrawn) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  ServeConsign([](const FakeRequest&) {
    return FakeReply::Gbk("恭喜您，操作成功" + std::string(200, '.')).CutAfter(5);
  });
  orderInstance().SendOrder();
  ASSERT_TRUE(OrderInFlight(orderInstance().GetLst(-1, 1, 18, -1).at(0)));
  // The dispatcher sends the IM message; then the buyer's order is closed at the marketplace.
  const auto im = Rows("select id from msg_queue where order_id='1001' and type=2");
  GetMsgQueueInstance().Del(static_cast<int32_t>(std::get<int64_t>(im.at(0)[0].Get())));
  fake.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeClosed; });

  orderInstance().SendOrder();

  // ClosedInFlightText(1, 2) gives the reason text for 1 message sent, given up or sending and 2
  // withdrawn.
  const std::string reason = ClosedInFlightText(1, 2);
  EXPECT_EQ(reason, "淘宝上交易已关闭，关闭前卡密已提交发货；买家消息已发出、放弃或正在发送1条，未发出的2条已撤回");
  const std::string text = kTwoCards + "\r\n";
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{10}, reason, text}));
  const OrderInfo shown = orderInstance().GetLst(-1, 1, 18, -1).at(0);
  EXPECT_EQ(OrderStateText(shown), "交易已关闭");
  // The closed order is shown as closed and does not ask before deleting.
  EXPECT_FALSE(OrderDeleteAsks(shown));
  // The cards stay with the order; nothing more waits for its buyer, and the seller is told.
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  // The buyer's two unsent messages are gone; only the seller's failure notice with the closed
  // reason is queued.
  EXPECT_EQ(Queue(), (Rowset{SellerNotice("订单：1001发货失败，原因：" + reason + "含商品：点卡×2 ")}));
  orderInstance().SendOrder();  // settled: later cycles leave it
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{10}, reason, text}));
}

// Closed in flight, put back for its stored text, and still closed at the next look: the
// messages withdrawn the first time are told as withdrawn again, not as sent.
TEST_F(DeliveryTest, ClosedOrderResetAndClosedAgainStillTellsItsWithdrawnMessages) {
  CardStock();
  AddReadyOrder(CardOrder("1001"));
  ServeConsign([](const FakeRequest&) {
    return FakeReply::Gbk("恭喜您，操作成功" + std::string(200, '.')).CutAfter(5);
  });
  orderInstance().SendOrder();
  const auto im = Rows("select id from msg_queue where order_id='1001' and type=2");
  GetMsgQueueInstance().Del(static_cast<int32_t>(std::get<int64_t>(im.at(0)[0].Get())));
  fake.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeClosed; });
  orderInstance().SendOrder();
  ASSERT_EQ(OrderRow("1001").at(1), SqlValue(ClosedInFlightText(1, 2)));
  const auto id = static_cast<int32_t>(
      std::get<int64_t>(Rows("select id from orders where order_id='1001'").at(0)[0].Get()));

  // Reset gives a false value on success; the order goes back to be posted with its stored text.
  ASSERT_FALSE(orderInstance().Reset(id, Order::ResetChoice::StoredText));
  orderInstance().SendOrder();

  EXPECT_EQ(OrderRow("1001").at(1), SqlValue(ClosedInFlightText(1, 2)))
      << "the withdrawn messages are told as sent or given up";
}

// The seller deletes an order after its delivery committed, and the paid list still shows it:
// in flight the delete is refused and the next cycles settle it; refused by the marketplace
// and deleted on the seller's word, it is not taken for a new order. Either way the buyer gets
// one set of cards and one set of messages.
struct DeleteAfterCommit {
  std::string label;
  bool answerCut;  // the first consignment's answer is cut (in flight), else it is a refusal
  // The deletion answer given by the seller.
  Order::DeleteChoice choice;
  std::string refusal;  // "" = deleted
  int64_t status;       // afterwards; -1 = not stored
  size_t posts;         // consignment posts in all
};

class DeleteAfterCommitTest : public DeliveryTest,
                              public testing::WithParamInterface<DeleteAfterCommit> {};

// Whether the order is in flight or refused after its post, a delete followed by two full service
// cycles never takes new items or queues new messages.
TEST_P(DeleteAfterCommitTest, NeverSendsASecondSetOfCards) {
  const DeleteAfterCommit& c = GetParam();
  const int32_t cg = CardStock();
  // A fourth item, so a second set of two would find enough stock. The marks below show c and d
  // unused.
  AddItems(cg, {"d"});  // enough stock for a second set
  AddReadyOrder(CardOrder("1001"));
  int posts = 0;
  std::vector<std::string> notes;  // each consignment's text
  ServeConsign([&](const FakeRequest& r) {
    notes.push_back(String(r.FormValue("_fmw.n._0.g")).GBKToUTF8());
    // The first post is cut when answerCut is set, and refused otherwise; every later post ships
    // the order at the fake.
    if (++posts == 1 && c.answerCut) {
      return FakeReply::Gbk("恭喜您，操作成功" + std::string(200, '.')).CutAfter(5);
    }
    if (posts == 1) return FakeReply::Gbk("系统繁忙，请稍后再试");
    fake.UpdateOrder("1001", [](FakeOrder& o) { o.state = kFakeShipped; });
    return FakeReply::Gbk("恭喜您，操作成功");
  });
  orderInstance().SendOrder();
  const auto id = static_cast<int32_t>(
      std::get<int64_t>(Rows("select id from orders where order_id='1001'").at(0)[0].Get()));

  // A false SqlError means the row was deleted; otherwise its message is the refusal.
  const SqlError deleted = orderInstance().Del(id, c.choice);
  if (c.refusal.empty()) {
    EXPECT_FALSE(deleted) << deleted.Message();
  } else {
    EXPECT_EQ(deleted.Message(), c.refusal);
  }
  // Each cycle reads the sold and paid lists as well as delivering, so a deleted order that the
  // paid list still shows would come back as new here.
  for (int cycle = 0; cycle < 2; ++cycle) {  // the service's order steps, twice
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
    orderInstance().SendOrder();
  }

  // -1 means no orders row, as for a row deleted and never imported again.
  EXPECT_EQ(StatusOf("1001"), c.status);
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), "", ""}));
  EXPECT_EQ(Rows("select count(*) from msg_queue where order_id='1001'"), (Rowset{{int64_t{3}}}));
  EXPECT_EQ(notes.size(), c.posts);
  for (const std::string& note : notes) EXPECT_EQ(note, kTwoCards + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DeleteAfterCommitTest,
    testing::Values(
        DeleteAfterCommit{"InFlight", true, Order::DeleteChoice::Unsent,
                          "订单1001的发货结果正在向淘宝确认，不能删除。", 2, 2},
        DeleteAfterCommit{"InFlightConfirmed", true,
                          Order::DeleteChoice::CardsSent,
                          "订单1001的发货结果正在向淘宝确认，不能删除。", 2, 2},
        DeleteAfterCommit{"RefusedUnasked", false, Order::DeleteChoice::Unsent,
                          "订单1001的卡密已经发出，未删除。", 20003, 1},
        DeleteAfterCommit{"RefusedConfirmed", false,
                          Order::DeleteChoice::CardsSent, "", -1, 1}),
    [](const testing::TestParamInfo<DeleteAfterCommit>& info) { return info.param.label; });

// A fixed-text order with no buyer message: its delivery marks no card item and queues
// nothing. The marketplace refuses the consignment, the seller deletes it on the question
// that says it will not be delivered again, and the paid list still shows it: it must not be
// taken for new and consigned a second time.
TEST_F(DeliveryTest, DeletedFixedTextOrderStillPaidIsNotDeliveredAgain) {
  Bind("3002", AddCategory("会员", 2, R"({"GoodsTpl":"激活码：VIP"})", R"({"LimitNumber":0})"));
  AddReadyOrder(Paid("1002", {{.name = "会员", .num = 1, .itemId = "3002"}}));
  // Every post is refused, so the first cycle ends with the failure reason.
  ServeConsign([](const FakeRequest&) { return FakeReply::Gbk("系统繁忙，请稍后再试"); });
  orderInstance().SendOrder();
  ASSERT_EQ(OrderRow("1002").at(1), SqlValue("发货失败！"));
  const auto id = static_cast<int32_t>(
      std::get<int64_t>(Rows("select id from orders where order_id='1002'").at(0)[0].Get()));
  // This refused order asks before it is deleted.
  ASSERT_TRUE(OrderDeleteAsks(orderInstance().GetLst(-1, 1, 18, -1).at(0)));

  const SqlError deleted = orderInstance().Del(id, Order::DeleteChoice::CardsSent);
  ASSERT_FALSE(deleted) << deleted.Message();
  int posts = 0;
  // From here a post would succeed, so any second delivery would be counted.
  ServeConsign([&](const FakeRequest&) {
    ++posts;
    return FakeReply::Gbk("恭喜您，操作成功");
  });
  orderInstance().CheckSoldOrders();
  orderInstance().CheckOrders();
  orderInstance().SendOrder();

  EXPECT_EQ(StatusOf("1002"), -1);
  EXPECT_EQ(posts, 0) << "the deleted order was delivered again";
}

// The post is read whole and never answered. A client that retried on the kept-alive connection
// would be seen posting twice, so exactly one post is expected.
TEST_F(DeliveryTest, ConsignPostThatTheServerDropsUnansweredIsSentOnce) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  // The consign page on a kept-alive connection, then the post read whole and never answered:
  // a client that reused the connection would send the post again.
  PostDroppingServer logistics(
      FakeReply::Gbk("<h2>确认收货信息及交易详情</h2><form id=\"orderForm\" name=\"orderForm\" "
                     "method=\"post\" ><input name=\"_tb_token_\" value=\"t\"></form>")
          .body);
  // This server takes the logistics host for this test, so the consign page and the post go to it.
  logistics.Route({kLogisticsHost});

  orderInstance().SendOrder();

  EXPECT_EQ(logistics.Posts().size(), 1u);
  // No answer: the order stays in flight, its reason not the transport error.
  EXPECT_EQ(OrderRow("1001"),
            (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", kTwoCards + "\r\n"}));
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  EXPECT_EQ(fake.Count(kMemoPath), 0);
}

// A delivered order put back to paid at the marketplace is delivered again only after the seller
// asks for new cards; then it takes c and d.
TEST_F(DeliveryTest, ResetOrderIsDeliveredAgainWithNewItems) {
  const int32_t cg = CardStock();
  AddItems(cg, {"d"});
  AddReadyOrder(CardOrder("1001"));
  orderInstance().SendOrder();
  ASSERT_EQ(StatusOf("1001"), kOrderDone);
  const auto id =
      std::get<int64_t>(Rows("select id from orders where order_id='1001'")[0][0].Get());
  // Paid and consignable again at the fake, so a new consignment can be made.
  fake.UpdateOrder("1001", [](FakeOrder& o) {
    o.state = kFakePaid;
    o.consignable = true;
  });

  // Without the seller's word for a second set of cards, nothing changes.
  EXPECT_TRUE(orderInstance().Reset(static_cast<int32_t>(id)));
  ASSERT_FALSE(orderInstance().Reset(static_cast<int32_t>(id), Order::ResetChoice::NewCards));
  orderInstance().SendOrder();

  // c and d, the two items still free, render as "c/cpd/dp".
  const std::string again = "【点卡】的发货信息：卡密：c/cpd/dp\r\n";
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{2}, again, again}));
  EXPECT_EQ(Marks(cg), std::vector<std::string>(4, SentTo("1001")));
  // All four items are now with 1001: 0 of 4 left.
  EXPECT_EQ(Stock(cg), (std::vector<SqlValue>{int64_t{0}, int64_t{4}}));
  ASSERT_EQ(fake.Consignments().size(), 2u);
  EXPECT_EQ(fake.Consignments()[1].fields.at("_fmw.n._0.g"), again);
  EXPECT_EQ(fake.Memos().size(), 2u);
}

// A consignment refused after its post is posted again with its stored text. No items are marked,
// no messages are queued and no second memo is made, since the first attempt made none.
TEST_F(DeliveryTest, ResetWithTheStoredTextPostsItAgainWithoutNewItems) {
  const int32_t cg = CardStock();
  AddReadyOrder(CardOrder("1001"));
  // Refused answer: the order ends with 20003 and the failure reason after its commit.
  fake.UpdateOrder("1001", [](FakeOrder& o) { o.consignReply = "系统繁忙，请稍后再试"; });
  orderInstance().SendOrder();
  const std::string text = kTwoCards + "\r\n";
  ASSERT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{20003}, "发货失败！", text}));
  const auto id =
      std::get<int64_t>(Rows("select id from orders where order_id='1001'")[0][0].Get());
  // The next post succeeds.
  fake.UpdateOrder("1001", [](FakeOrder& o) { o.consignReply = "恭喜您，操作成功"; });

  ASSERT_FALSE(orderInstance().Reset(static_cast<int32_t>(id), Order::ResetChoice::StoredText));
  orderInstance().SendOrder();

  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{2}, text, text}));
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1001"), SentTo("1001"), ""}));
  ASSERT_EQ(fake.Consignments().size(), 2u);
  EXPECT_EQ(fake.Consignments()[1].fields.at("_fmw.n._0.g"), text);
  // One memo only: the refused first attempt never reached the memo step.
  EXPECT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(Rows("select count(*) from msg_queue where order_id='1001'"), (Rowset{{int64_t{3}}}));
}

// A refused order does not stop the cycle; the next ready order is delivered from the same stock.
TEST_F(DeliveryTest, RefusalDoesNotHoldUpTheNextOrder) {
  const int32_t cg = CardStock();
  FakeOrder shipped = CardOrder("1001");
  shipped.state = kFakeShipped;
  AddReadyOrder(shipped);
  AddReadyOrder(CardOrder("1002"));

  orderInstance().SendOrder();

  // 1001 was already shipped, so it is refused and takes no items; 1002 then gets a and b.
  EXPECT_EQ(StatusOf("1001"), 10004);
  EXPECT_EQ(StatusOf("1002"), kOrderDone);
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{SentTo("1002"), SentTo("1002"), ""}));
  ASSERT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(fake.Consignments()[0].orderId, "1002");
}

// The limit check on its own: the quantity limit, then the blacklist, both only while the
// category's Ext holds a numeric "LimitNumber".
struct LimitCase {
  std::string label;
  std::string ext;
  int num;
  std::string blackList;
  // The Exception code expected from limitCheck.
  int32_t refusedWith;  // 0: passes
};

// Store-only fixture: limitCheck is called directly, with no marketplace.
class LimitCheckTable : public StoreFixture, public testing::WithParamInterface<LimitCase> {};

TEST_P(LimitCheckTable, RefusesOrPasses) {
  const LimitCase& c = GetParam();
  GetSystemConfigInstance()->Set("black_list", c.blackList);
  CgInfo category;
  category.Ext = c.ext;
  OrderInfo order;
  order.Buyer = kBuyer;
  OrderGoodsInfo goods;
  goods.Num = c.num;
  int32_t refusedWith = 0;
  try {
    // limitCheck refuses by throwing Exception. Code 5 is the quantity limit and code 6 the
    // blacklist, each with an empty Type.
    limitCheck(category, order, goods);
  } catch (const Exception& e) {
    refusedWith = e.Code;
    EXPECT_EQ(e.Type, "");
    EXPECT_EQ(e.Msg, e.Code == 5 ? "发货失败：单件购买限制" : "发货失败：黑名单限制");
  }
  EXPECT_EQ(refusedWith, c.refusedWith);
  GetSystemConfigInstance()->Flush();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitCheckTable,
    testing::Values(LimitCase{"ZeroIsNoLimit", R"({"LimitNumber":0})", 99, "x", 0},
                    LimitCase{"FractionTruncatedRefuses", R"({"LimitNumber":2.9})", 3, "x", 5},
                    LimitCase{"FractionTruncatedPasses", R"({"LimitNumber":2.9})", 2, "x", 0},
                    LimitCase{"NegativeIsNoLimit", R"({"LimitNumber":-1})", 5, "x", 0},
                    LimitCase{"LimitComesFirst", R"({"LimitNumber":1})", 2, kBuyer, 5},
                    LimitCase{"BlacklistEntryTrimmed", R"({"LimitNumber":0})", 1,
                              "a\r\n\r\n\t" + kBuyer + " ", 6},
                    LimitCase{"BlacklistExactCase", R"({"LimitNumber":0})", 1, "Abc", 0},
                    LimitCase{"MissingLimitSkipsBlacklist", R"({"WW":1})", 9, kBuyer, 0},
                    LimitCase{"TextLimitSkipsBoth", R"({"LimitNumber":"1"})", 9, kBuyer, 0},
                    LimitCase{"EmptyExtSkipsBoth", "", 9, kBuyer, 0}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.label; });

// An Ext that fails to decode raises Error rather than a refusal Exception; an empty Ext is
// instead skipped without error.
TEST_F(StoreFixture, LimitCheckRaisesTheDecodeErrorOfABadExt) {
  CgInfo category;
  category.Ext = "{broken";
  EXPECT_THROW(limitCheck(category, OrderInfo(), OrderGoodsInfo()), Error);
}

// Order::AddMsg's channel switches: on only for the JSON number 1, each with its recipient.
struct ChannelCase {
  std::string label;
  std::string ext;
  std::string wwSender;
  std::string nick;
  Rowset queued;
};

class AddMsgChannels : public StoreFixture, public testing::WithParamInterface<ChannelCase> {};

TEST_P(AddMsgChannels, QueueTheEnabledChannels) {
  const ChannelCase& c = GetParam();
  GetSystemConfigInstance()->Set("ww_sender", c.wwSender);
  sellerNick.Set(c.nick);
  OrderInfo order;
  order.OrderId = "1001";
  order.Buyer = kBuyer;
  order.BuyerMail = kBuyerMail;
  order.BuyerWW = "旺旺名";
  order.AlipayId = kAlipay;
  CgInfo category;
  category.Ext = c.ext;

  // AddMsg queues one row per enabled channel, with the recipient taken from the order and the
  // sender from ww_sender or the nick.
  orderInstance().AddMsg(order, category, "文本");

  EXPECT_EQ(Rows("select type, `to`, `from`, msg, order_id, alipay_id, error_times, create_time "
                 "from msg_queue order by id"),
            c.queued);
  // The nick and config are put back so later tests see no sender.
  sellerNick.Set("");
  GetSystemConfigInstance()->Flush();
}

// Expected queue row: fixed message "文本" for order 1001, with error_times and create_time both 0.
std::vector<SqlValue> queued(int64_t type, const std::string& to, const std::string& from,
                             const std::string& alipay = "") {
  return {type, to, from, "文本", "1001", alipay, int64_t{0}, int64_t{0}};
}

INSTANTIATE_TEST_SUITE_P(
    Switches, AddMsgChannels,
    testing::Values(
        ChannelCase{"AllThree",
                    kAllChannels,
                    "",
                    kSeller,
                    {queued(2, "旺旺名", kSeller), queued(1, kBuyerMail, ""),
                     queued(0, kBuyer, kSeller, kAlipay)}},
        ChannelCase{
            "ImSenderSetting", R"({"WW":1})", "客服", kSeller, {queued(2, "旺旺名", "客服")}},
        ChannelCase{"NoImSenderNoNick", R"({"WW":1,"Web":1})", "", "", {}},
        ChannelCase{"EmailAsText", R"({"Email":"1"})", "", kSeller, {}},
        ChannelCase{"OtherValues", R"({"WW":2,"Email":0,"Web":true})", "", kSeller, {}},
        ChannelCase{"EmptyExt", "", "", kSeller, {}},
        ChannelCase{"ExtNoObject", "[1]", "", kSeller, {}}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.label; });

}  // namespace
