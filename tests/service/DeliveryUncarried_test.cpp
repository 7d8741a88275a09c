// Delivery of texts stored with characters that the marketplace cannot carry (stored before
// the entry checks existed, or by another program, straight into the database file): the
// order fails naming the category and the characters, nothing reaches the consign page or the
// memo, its card items stay unsent and no buyer message is queued; an order in flight whose
// stored text holds them is not posted again either.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "service/DeliveryText.h"
#include "tests/service/DeliveryFixture.h"

namespace {

const std::string kNotCarried = "；淘宝的发货单不能传送这些字符，请修改后将订单重置为待处理";
const std::string kOldCard = "「😀」(U+1F600)、「한」(U+D55C)、「국」(U+AD6D)、「어」(U+C5B4)";

// One source of a text the marketplace cannot carry, in a one-line order of two items.
struct Source {
  std::string label;
  int32_t type = 1;
  std::string tpl = kCardTpl;
  // The two items (data1, data2, data3) inserted straight into the file; the first is the
  // card of the stock that was sold altered.
  std::vector<std::vector<std::string>> items = {{"a", "ap", ""}, {"b", "bp", ""}};
  int num = 2;
  // "" when the order is delivered as usual.
  std::string reason = "";
  std::string delivered = "";  // the line's text when delivered
  bool shortage = false;       // a shortage notice goes with the refusal
};

void PrintTo(const Source& source, std::ostream* os) { *os << source.label; }

class DeliveryUncarried : public DeliveryFixture, public testing::WithParamInterface<Source> {
 protected:
  // The card item as another program stores it: a plain insert, no check, no recount.
  static void InsertItem(int32_t cg, const std::vector<std::string>& data) {
    Exec("insert into items (cg_id, data1, data2, data3, send_order_id) values (?, ?, ?, ?, '')",
         {cg, data.at(0), data.at(1), data.at(2)});
  }
};

TEST_P(DeliveryUncarried, IsRefusedBeforeAnythingIsMarkedQueuedOrPosted) {
  const Source& c = GetParam();
  Set("notice_store_enable", "1");
  const int32_t cg = AddCategory("点卡", c.type, c.tpl, kAllChannels);
  for (const auto& item : c.items) InsertItem(cg, item);
  Bind("3001", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = c.num, .itemId = "3001"}}));

  orderInstance().SendOrder();

  const OrderInfo shown = orderInstance().GetLst(-1, 1, 18, -1).at(0);
  if (c.reason.empty()) {
    const std::string text = c.delivered + "\r\n";
    EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{2}, text, text}));
    EXPECT_EQ(OrderStateText(shown), "已处理");
    ASSERT_EQ(fake.Consignments().size(), 1u);
    EXPECT_EQ(fake.Consignments()[0].fields.at("_fmw.n._0.g"), text);
    return;
  }
  EXPECT_EQ(OrderRow("1001"),
            (std::vector<SqlValue>{int64_t{kOrderRefused + kUncarriedCharsCode}, c.reason, ""}));
  EXPECT_EQ(OrderStateText(shown), "失败");
  EXPECT_EQ(shown.TextMsg, c.reason);
  // Nothing of the delivery is kept: no item marked, no buyer message, no page of the
  // consignment or the memo asked for, let alone posted.
  EXPECT_EQ(Marks(cg), std::vector<std::string>(c.items.size(), ""));
  Rowset notices;
  if (c.shortage) {
    notices.push_back(SellerNotice("商品：点卡库存不足，现有" + std::to_string(c.items.size()) +
                                   "件，需要 " + std::to_string(c.num) + "件"));
  }
  notices.push_back(SellerNotice("订单：1001发货失败，原因：" + c.reason + "含商品：点卡×" +
                                 std::to_string(c.num) + " "));
  EXPECT_EQ(Queue(), notices);
  EXPECT_EQ(fake.Count(kConsignPath), 0);
  EXPECT_EQ(fake.Count(kMemoPath), 0);
  EXPECT_TRUE(fake.Consignments().empty());

  // Refused again in the next cycles: the order is not in state 1 any more.
  orderInstance().SendOrder();
  EXPECT_EQ(fake.Count(kConsignPath), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DeliveryUncarried,
    testing::Values(
        Source{.label = "CardItem",
               .tpl = R"({"CardTpl":"卡：{数据1} 密：{数据2}","GoodsTpl":"\r\n{卡密内容}"})",
               .items = {{"旧卡😀号", "한국어", ""}, {"b", "bp", ""}},
               .reason = "发货失败：分类【点卡】的库存卡密中有淘宝无法接收的字符：" + kOldCard +
                         kNotCarried},
        Source{.label = "SecondCardItemOnly",
               .items = {{"a", "ap", ""}, {"b", "¥30", ""}},
               .reason = "发货失败：分类【点卡】的库存卡密中有淘宝无法接收的字符：「¥」(U+00A5)" +
                         kNotCarried},
        Source{.label = "GoodsTemplate",
               .tpl = R"({"CardTpl":"{数据1}/{数据2}","GoodsTpl":"卡密😀：{卡密内容}"})",
               .reason = "发货失败：分类【点卡】的发货内容中有淘宝无法接收的字符：「😀」(U+1F600)" +
                         kNotCarried},
        Source{.label = "CardTemplate",
               .tpl = R"({"CardTpl":"{数据1}한{数据2}","GoodsTpl":"卡密：{卡密内容}"})",
               .reason = "发货失败：分类【点卡】的卡密内容中有淘宝无法接收的字符：「한」(U+D55C)" +
                         kNotCarried},
        Source{.label = "BothTemplatesAndACard",
               .tpl = R"({"CardTpl":"{数据1}한{数据2}¥","GoodsTpl":"😀{卡密内容}"})",
               .items = {{"a", "ap", ""}, {"b\u200b", "bp", ""}},
               .reason = "发货失败：分类【点卡】的发货内容中有淘宝无法接收的字符：「😀」(U+1F600)；"
                         "卡密内容中有淘宝无法接收的字符：「한」(U+D55C)、「¥」(U+00A5)；"
                         "库存卡密中有淘宝无法接收的字符：「」(U+200B)" +
                         kNotCarried},
        Source{.label = "FixedText",
               .type = 2,
               .tpl = R"({"GoodsTpl":"兑换码 ABC ¥30","CardTpl":"卡：{数据1}"})",
               .items = {},
               .reason = "发货失败：分类【点卡】的发货内容中有淘宝无法接收的字符：「¥」(U+00A5)" +
                         kNotCarried},
        Source{.label = "BadTemplateWithTooLittleStock",
               .tpl = R"({"CardTpl":"{数据1}😀","GoodsTpl":"{卡密内容}"})",
               .num = 3,
               .reason = "发货失败：分类【点卡】的卡密内容中有淘宝无法接收的字符：「😀」(U+1F600)" +
                         kNotCarried,
               .shortage = true},
        // What does not go into the text does not stop the order.
        Source{.label = "FixedTextWithAStaleCardTemplate",
               .type = 2,
               .tpl = R"({"GoodsTpl":"兑换码 ABC","CardTpl":"卡：{数据1}😀"})",
               .items = {},
               .delivered = "【点卡】的发货信息：兑换码 ABC"},
        Source{.label = "CardFieldTheTemplateLeavesOut",
               .items = {{"a", "ap", "😀"}, {"b", "bp", "한"}},
               .delivered = "【点卡】的发货信息：卡密：a/apb/bp"}),
    [](const testing::TestParamInfo<Source>& info) { return info.param.label; });

// The seller mends the stored card and puts the order back: it is delivered with the card as
// mended, the buyer's messages and the marketplace getting the same text.
TEST_F(DeliveryFixture, AMendedCardIsDeliveredAfterTheReset) {
  const int32_t cg =
      AddCategory("点卡", 1, R"({"CardTpl":"卡：{数据1} 密：{数据2}","GoodsTpl":"{卡密内容}"})",
                  kAllChannels);
  Exec("insert into items (cg_id, data1, data2, data3, send_order_id) values (?, '旧卡😀号', "
       "'한국어', '', '')",
       {cg});
  Bind("3001", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 1, .itemId = "3001"}}));
  orderInstance().SendOrder();
  ASSERT_EQ(StatusOf("1001"), kOrderRefused + kUncarriedCharsCode);

  Exec("update items set data1='旧卡号', data2='KOR' where cg_id=?", {cg});
  const auto id = std::get<int64_t>(Rows("select id from orders where order_id='1001'")[0][0].Get());
  ASSERT_FALSE(orderInstance().Reset(static_cast<int32_t>(id)));
  orderInstance().SendOrder();

  const std::string line = "【点卡】的发货信息：卡：旧卡号 密：KOR";
  EXPECT_EQ(OrderRow("1001"),
            (std::vector<SqlValue>{int64_t{2}, line + "\r\n", line + "\r\n"}));
  EXPECT_EQ(Marks(cg), std::vector<std::string>{SentTo("1001")});
  ASSERT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(fake.Consignments()[0].fields.at("_fmw.n._0.g"), line + "\r\n");
  ASSERT_EQ(fake.Memos().size(), 1u);
  // The refusal's notice from the first cycle, then the delivery's messages and its notice.
  const std::string reason =
      UncarriedLineReason("点卡", {{kStockCardsName, {0x1F600, 0xD55C, 0xAD6D, 0xC5B4}}});
  Rowset expected = {SellerNotice("订单：1001发货失败，原因：" + reason + "含商品：点卡×1 ")};
  for (auto& message : BuyerMessages(line, "1001")) expected.push_back(message);
  expected.push_back(SellerNotice("订单：1001发货成功，含商品：点卡×1 "));
  EXPECT_EQ(Queue(), expected);
}

// An order in flight whose stored text holds such characters (committed by an older program):
// the text is checked where it leaves, so neither the consignment posted again nor the memo
// carries it altered. The cards committed then stay with the order.
struct InFlight {
  std::string label;
  std::string state;
  std::string text = "【点卡】的发货信息：卡密：a😀/ap\r\n";
};

class DeliveryUncarriedInFlight : public DeliveryFixture,
                                  public testing::WithParamInterface<InFlight> {};

TEST_P(DeliveryUncarriedInFlight, IsNotPostedAgain) {
  const InFlight& c = GetParam();
  const int32_t cg = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(cg, {"a"});
  Bind("3001", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 1, .itemId = "3001"}}));
  // As an older program left it: committed with a text GBK cannot carry, never confirmed.
  Exec("update orders set status=?, text_msg=?, send_msg=? where order_id='1001'",
       {kOrderInFlight, kOrderInFlightText, c.text});
  Exec("update items set send_order_id=? where cg_id=?", {SentTo("1001"), cg});
  fake.UpdateOrder("1001", [&c](FakeOrder& o) { o.state = c.state; });

  orderInstance().SendOrder();

  const std::string reason = "发货失败：发货信息中有淘宝无法接收的字符：「😀」(U+1F600)；淘宝的发货单不能传送这些字符";
  EXPECT_EQ(UncarriedTextReason({0x1F600}), reason);
  EXPECT_EQ(OrderRow("1001"), (std::vector<SqlValue>{int64_t{kOrderRefused + kUncarriedCharsCode},
                                                     reason, c.text}));
  EXPECT_TRUE(fake.Consignments().empty());
  EXPECT_TRUE(fake.Memos().empty());
  EXPECT_EQ(Marks(cg), std::vector<std::string>{SentTo("1001")});
}

INSTANTIATE_TEST_SUITE_P(States, DeliveryUncarriedInFlight,
                         testing::Values(InFlight{.label = "StillWaiting", .state = kFakePaid},
                                         InFlight{.label = "ShippedThere", .state = kFakeShipped},
                                         // Past the shipping note's cut: the memo would carry it.
                                         InFlight{.label = "PastTheNote",
                                                  .state = kFakePaid,
                                                  .text = "【点卡】的发货信息：卡密：" +
                                                          std::string(120, 'a') + "😀/ap\r\n"}),
                         [](const testing::TestParamInfo<InFlight>& info) {
                           return info.param.label;
                         });

}  // namespace

namespace {

// Only the seller's notices are queued: no buyer message of a refused order.
void ExpectOnlySellerNotices(const Rowset& queue) {
  for (const auto& message : queue) EXPECT_EQ(message.at(0), SqlValue(int64_t{1})) << "a buyer message";
}

class DeliveryUncarriedLines : public DeliveryFixture {
 protected:
  static void InsertItem(int32_t cg, const std::string& data1) {
    Exec("insert into items (cg_id, data1, data2, data3, send_order_id) values (?, ?, 'p', '', '')",
         {cg, data1});
  }
};

// The second goods line of an order holds a stored card the marketplace cannot carry: the
// whole order is refused, the first line's card stays in stock, nothing is posted.
TEST_F(DeliveryUncarriedLines, ABadSecondLineKeepsTheFirstLinesCardInStock) {
  const int32_t good = AddCategory("月卡", 1, kCardTpl, kAllChannels);
  const int32_t bad = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(good, {"g1"});
  InsertItem(bad, "b1😀");
  Bind("3001", good);
  Bind("3002", bad);
  AddReadyOrder(Paid("1001", {{.name = "月卡", .num = 1, .itemId = "3001"},
                              {.name = "点卡", .num = 1, .itemId = "3002"}}));

  orderInstance().SendOrder();

  EXPECT_EQ(OrderRow("1001"),
            (std::vector<SqlValue>{
                int64_t{kOrderRefused + kUncarriedCharsCode},
                UncarriedLineReason("点卡", {{kStockCardsName, {0x1F600}}}), ""}));
  EXPECT_EQ(Marks(good), std::vector<std::string>{""});
  EXPECT_EQ(Marks(bad), std::vector<std::string>{""});
  EXPECT_EQ(Stock(good), (std::vector<SqlValue>{int64_t{1}, int64_t{1}}));
  ExpectOnlySellerNotices(Queue());
  EXPECT_EQ(fake.Count(kConsignPath), 0);
}

// Two lines of one category: the trial before the consign page sees the same first card for
// both, the transaction gives the second line the next card, which the marketplace cannot
// carry; the transaction is rolled back whole, the first line's card included.
TEST_F(DeliveryUncarriedLines, TheNextCardOfTheSameCategoryRollsBackTheWholeOrder) {
  const int32_t cg = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(cg, {"g1"});
  InsertItem(cg, "b1😀");
  Bind("3001", cg);
  Bind("3002", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 1, .itemId = "3001"},
                              {.name = "点卡大", .num = 1, .itemId = "3002"}}));

  orderInstance().SendOrder();

  EXPECT_EQ(StatusOf("1001"), kOrderRefused + kUncarriedCharsCode);
  EXPECT_EQ(Marks(cg), (std::vector<std::string>{"", ""}));
  ExpectOnlySellerNotices(Queue());
  EXPECT_TRUE(fake.Consignments().empty());
}

// Another program stores a card that the marketplace cannot carry while the consign page is
// read, after the trial found the stock sound: the transaction sees it and refuses the order.
TEST_F(DeliveryUncarriedLines, ACardAlteredWhileThePageIsReadIsRefused) {
  const int32_t cg = AddCategory("点卡", 1, kCardTpl, kAllChannels);
  AddItems(cg, {"g1"});
  Bind("3001", cg);
  AddReadyOrder(Paid("1001", {{.name = "点卡", .num = 1, .itemId = "3001"}}));
  fake.SetRequestObserver([cg](const FakeRequest& r) {
    if (r.path == kConsignPath && r.method == "GET") {
      Exec("update items set data1='g1😀' where cg_id=?", {cg});
    }
  });

  orderInstance().SendOrder();
  fake.SetRequestObserver(nullptr);

  EXPECT_EQ(StatusOf("1001"), kOrderRefused + kUncarriedCharsCode);
  EXPECT_EQ(Marks(cg), std::vector<std::string>{""});
  ExpectOnlySellerNotices(Queue());
  EXPECT_TRUE(fake.Consignments().empty());
}

}  // namespace
