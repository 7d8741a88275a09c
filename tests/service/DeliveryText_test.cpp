// The delivery's texts as functions of the templates and card items.
#include "service/DeliveryText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a card item with only the three data fields set, so each test row shows exactly which
// fields a template reads.
ItemInfo card(const std::string& d1, const std::string& d2, const std::string& d3) {
  ItemInfo item;
  item.Data1 = d1;
  item.Data2 = d2;
  item.Data3 = d3;
  return item;
}

// One row of the card-line table: cardTpl renders each item, the renders are joined with no
// separator, and goodsTpl places that joined text.
struct CardLineCase {
  std::string label;
  std::string cardTpl;
  std::string goodsTpl;
  std::vector<ItemInfo> items;
  std::string expected;  // the text after the header
};

class CardLineTable : public testing::TestWithParam<CardLineCase> {};

// CardTexts renders every item with cardTpl and CardLineText puts the joined text into goodsTpl
// behind the header; for PlaceholderReplaced, (a,b,c) and (d,e,f) under "{数据1}|{数据2}" give "a|b"
// and "d|e", so the line reads "卡:a|bd|e".
TEST_P(CardLineTable, ComposesHeaderAndBody) {
  const CardLineCase& c = GetParam();
  const String line = CardLineText("点卡", c.goodsTpl, CardTexts(c.cardTpl, c.items));
  EXPECT_EQ(line, "【点卡】的发货信息：" + c.expected);
}

// Shared by several rows, so rows that need other data pass their own item list instead of
// changing this one.
const std::vector<ItemInfo> kTwoCards = {card("a", "b", "c"), card("d", "e", "f")};

// The labels become the test names, so each must be unique and a valid identifier; the dollar,
// backslash and placeholder-in-data rows show the substitution is literal and runs in one pass
// over the template, never over the inserted text.
INSTANTIATE_TEST_SUITE_P(
    Templates, CardLineTable,
    testing::Values(CardLineCase{"PlaceholderReplaced", "{数据1}|{数据2}", "卡:{卡密内容}",
                                 kTwoCards, "卡:a|bd|e"},
                    CardLineCase{"NoPlaceholderAppends", "{数据1}|{数据2}", "谢谢", kTwoCards,
                                 "谢谢a|bd|e"},
                    CardLineCase{"PlaceholderTwice", "{数据1}", "[{卡密内容}]({卡密内容})",
                                 kTwoCards, "[ad](ad)"},
                    CardLineCase{"AllThreeFields", "{数据3}-{数据2}-{数据1};", "{卡密内容}",
                                 kTwoCards, "c-b-a;f-e-d;"},
                    CardLineCase{"DollarAndBackslashLiteral",
                                 "{数据1} {数据2}",
                                 "卡:{卡密内容}",
                                 {card("$1\\", "${0}$$\\1", "")},
                                 "卡:$1\\ ${0}$$\\1"},
                    CardLineCase{"DataHoldingAPlaceholderStaysAsIs",
                                 "{数据1}/{数据2}",
                                 "{卡密内容}",
                                 {card("{数据2}", "x", "{卡密内容}")},
                                 "{数据2}/x"},
                    CardLineCase{"CardTextHoldingThePlaceholderStaysAsIs",
                                 "{数据1}",
                                 "{卡密内容}|{卡密内容}",
                                 {card("{卡密内容}$0", "", "")},
                                 "{卡密内容}$0|{卡密内容}$0"},
                    CardLineCase{"NoItems", "{数据1}", "卡:{卡密内容}", {}, "卡:"},
                    CardLineCase{"EmptyTemplates", "", "", kTwoCards, ""}),
    [](const testing::TestParamInfo<CardLineCase>& info) { return info.param.label; });

// The template is taken verbatim, "$1" included; when GoodsTpl is absent TemplateText yields ""
// and only the header remains.
TEST(DeliveryText, FixedTextLineIsHeaderAndTemplate) {
  EXPECT_EQ(FixedLineText("会员", "激活码：ABC $1"), "【会员】的发货信息：激活码：ABC $1");
  JsonMap withoutGoodsTpl;
  // JsonDecode returns an empty string on success, which the assertion relies on before the map is
  // used.
  String err = JsonString(R"({"CardTpl":"x"})").JsonDecode(withoutGoodsTpl);
  ASSERT_EQ(err, "");
  EXPECT_EQ(FixedLineText("会员", TemplateText(withoutGoodsTpl, "GoodsTpl")),
            "【会员】的发货信息：");
}

// Members that are numbers or null count as absent, giving "" just like a missing key.
TEST(DeliveryText, TemplateTextTakesOnlyTextMembers) {
  JsonMap tpl;
  ASSERT_EQ(JsonString(R"({"GoodsTpl":"g","CardTpl":12,"Other":null})").JsonDecode(tpl), "");
  EXPECT_EQ(TemplateText(tpl, "GoodsTpl"), "g");
  EXPECT_EQ(TemplateText(tpl, "CardTpl"), "");
  EXPECT_EQ(TemplateText(tpl, "Other"), "");
  EXPECT_EQ(TemplateText(tpl, "Missing"), "");
}

// The last line also ends with CRLF; an empty list gives the fixed text "忽略" rather than an empty
// string.
TEST(DeliveryText, OrderTextEndsEveryLineWithCrLf) {
  EXPECT_EQ(OrderDeliveryText({"【A】的发货信息：1", "【B】的发货信息：2"}),
            "【A】的发货信息：1\r\n【B】的发货信息：2\r\n");
  EXPECT_EQ(OrderDeliveryText({"only"}), "only\r\n");
  EXPECT_EQ(OrderDeliveryText({}), "忽略");
}

// With "{a}"→"{b}" and "{b}"→"$&", the "{b}" put in for each "{a}" is not replaced again and "$&"
// stays as written; an unclosed "{a" and an empty key leave the text unchanged.
TEST(DeliveryText, ReplacePlaceholdersIsOnePassAndLiteral) {
  EXPECT_EQ(ReplacePlaceholders("{a}{b}{a}", {{"{a}", "{b}"}, {"{b}", "$&"}}), "{b}$&{b}");
  EXPECT_EQ(ReplacePlaceholders("no placeholder", {{"{a}", "x"}}), "no placeholder");
  EXPECT_EQ(ReplacePlaceholders("{a", {{"{a}", "x"}}), "{a");
  EXPECT_EQ(ReplacePlaceholders("abc", {{"", "x"}}), "abc");
}

// ShortageNotice has a space before the needed count only; each summary entry ends in a space, so
// entries concatenate as "点卡×1 会员×2 ".
TEST(DeliveryText, Notices) {
  EXPECT_EQ(ShortageNotice("点卡", 3, 5), "商品：点卡库存不足，现有3件，需要 5件");
  const String summary = GoodsSummaryEntry("点卡", 1);
  EXPECT_EQ(summary, "点卡×1 ");
  EXPECT_EQ(FailureNotice("123", "发货失败：黑名单限制", summary),
            "订单：123发货失败，原因：发货失败：黑名单限制含商品：点卡×1 ");
  EXPECT_EQ(SuccessNotice("123", summary + GoodsSummaryEntry("会员", 2)),
            "订单：123发货成功，含商品：点卡×1 会员×2 ");
}

// Where a line's text would hold characters the marketplace cannot carry.
struct UncarriedLineCase {
  // Type 1 rows render card items; type 2 rows deliver the goods template as fixed text.
  std::string label;
  std::string goodsName;
  int32_t type;
  std::string goodsTpl;
  std::string cardTpl;
  std::vector<ItemInfo> items;
  std::vector<UncarriedChars> expected;
};

class UncarriedLineTable : public testing::TestWithParam<UncarriedLineCase> {};

// Sources come out in the order goods name, goods template, card template, stock cards; each code
// point is listed once per source, in first-seen order, so the repeated 😀 and ¥ in
// EachCharacterOnceOverTheCards appear once each.
TEST_P(UncarriedLineTable, NamesEverySourceOnce) {
  const UncarriedLineCase& c = GetParam();
  EXPECT_EQ(UncarriedLineChars(c.goodsName, c.type, c.goodsTpl, c.cardTpl, c.items), c.expected);
}

// Characters sit only in fields the card template never reads, or only in a type 2 card template,
// are not reported.
INSTANTIATE_TEST_SUITE_P(
    Sources, UncarriedLineTable,
    testing::Values(
        UncarriedLineCase{"AllCarried", "点卡", 1, "卡密：{卡密内容}", "{数据1}/{数据2}",
                          kTwoCards, {}},
        UncarriedLineCase{"StoredCard",
                          "点卡",
                          1,
                          "{卡密内容}",
                          "卡：{数据1} 密：{数据2}",
                          {card("旧卡😀号", "한국어", "")},
                          {{"库存卡密", {0x1F600, 0xD55C, 0xAD6D, 0xC5B4}}}},
        UncarriedLineCase{"EachCharacterOnceOverTheCards",
                          "点卡",
                          1,
                          "{卡密内容}",
                          "{数据1}{数据2}",
                          {card("😀", "¥", ""), card("¥😀", "", "")},
                          {{"库存卡密", {0x1F600, 0xA5}}}},
        UncarriedLineCase{"FieldTheCardTemplateLeavesOut",
                          "点卡",
                          1,
                          "{卡密内容}",
                          "{数据1}",
                          {card("a", "😀", "한")},
                          {}},
        UncarriedLineCase{"BothTemplatesAndTheGoodsName",
                          "点卡\uFFFD",
                          1,
                          "😀{卡密内容}",
                          "{数据1}한",
                          {card("¥", "", "")},
                          {{"商品名称", {0xFFFD}},
                           {"发货内容", {0x1F600}},
                           {"卡密内容", {0xD55C}},
                           {"库存卡密", {0xA5}}}},
        UncarriedLineCase{"FixedTextIgnoresTheCardTemplate", "会员", 2, "兑换码¥", "😀", {},
                          {{"发货内容", {0xA5}}}}),
    [](const testing::TestParamInfo<UncarriedLineCase>& info) { return info.param.label; });

// Fields the template does not reference are blanked, and the rendered text stays the same, which
// the last expectation checks.
TEST(DeliveryText, CardFieldsUsedKeepsOnlyTheTemplatesFields) {
  const ItemInfo used = CardFieldsUsed("{数据3}:{数据1}", card("a", "b", "c"));
  EXPECT_EQ(used.Data1, "a");
  EXPECT_EQ(used.Data2, "");
  EXPECT_EQ(used.Data3, "c");
  EXPECT_EQ(CardText("{数据3}:{数据1}", used), CardText("{数据3}:{数据1}", card("a", "b", "c")));
}

// Sources are joined with "；" and characters with "、", each shown as U+ with at least four hex
// digits (U+00A5); UncarriedTextReason has no advice to reset the order.
TEST(DeliveryText, UncarriedReasonsNameTheCategoryAndTheCharacters) {
  EXPECT_EQ(UncarriedLineReason("点卡", {{"发货内容", {0x1F600}}, {"卡密内容", {0xD55C, 0xA5}}}),
            "发货失败：分类【点卡】的发货内容中有淘宝无法接收的字符：「😀」(U+1F600)；"
            "卡密内容中有淘宝无法接收的字符：「한」(U+D55C)、「¥」(U+00A5)；"
            "淘宝的发货单不能传送这些字符，请修改后将订单重置为待处理");
  EXPECT_EQ(UncarriedTextReason({0x200B}),
            "发货失败：发货信息中有淘宝无法接收的字符：「」(U+200B)；淘宝的发货单不能传送这些字符");
}

}  // namespace
