// The delivery's texts as functions of the templates and card items.
#include "service/DeliveryText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ItemInfo card(const std::string& d1, const std::string& d2, const std::string& d3) {
  ItemInfo item;
  item.Data1 = d1;
  item.Data2 = d2;
  item.Data3 = d3;
  return item;
}

struct CardLineCase {
  std::string label;
  std::string cardTpl;
  std::string goodsTpl;
  std::vector<ItemInfo> items;
  std::string expected;  // the text after the header
};

class CardLineTable : public testing::TestWithParam<CardLineCase> {};

TEST_P(CardLineTable, ComposesHeaderAndBody) {
  const CardLineCase& c = GetParam();
  const String line = CardLineText("点卡", c.goodsTpl, CardTexts(c.cardTpl, c.items));
  EXPECT_EQ(line, "【点卡】的发货信息：" + c.expected);
}

const std::vector<ItemInfo> kTwoCards = {card("a", "b", "c"), card("d", "e", "f")};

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

TEST(DeliveryText, FixedTextLineIsHeaderAndTemplate) {
  EXPECT_EQ(FixedLineText("会员", "激活码：ABC $1"), "【会员】的发货信息：激活码：ABC $1");
  JsonMap withoutGoodsTpl;
  String err = JsonString(R"({"CardTpl":"x"})").JsonDecode(withoutGoodsTpl);
  ASSERT_EQ(err, "");
  EXPECT_EQ(FixedLineText("会员", TemplateText(withoutGoodsTpl, "GoodsTpl")),
            "【会员】的发货信息：");
}

TEST(DeliveryText, TemplateTextTakesOnlyTextMembers) {
  JsonMap tpl;
  ASSERT_EQ(JsonString(R"({"GoodsTpl":"g","CardTpl":12,"Other":null})").JsonDecode(tpl), "");
  EXPECT_EQ(TemplateText(tpl, "GoodsTpl"), "g");
  EXPECT_EQ(TemplateText(tpl, "CardTpl"), "");
  EXPECT_EQ(TemplateText(tpl, "Other"), "");
  EXPECT_EQ(TemplateText(tpl, "Missing"), "");
}

TEST(DeliveryText, OrderTextEndsEveryLineWithCrLf) {
  EXPECT_EQ(OrderDeliveryText({"【A】的发货信息：1", "【B】的发货信息：2"}),
            "【A】的发货信息：1\r\n【B】的发货信息：2\r\n");
  EXPECT_EQ(OrderDeliveryText({"only"}), "only\r\n");
  EXPECT_EQ(OrderDeliveryText({}), "忽略");
}

TEST(DeliveryText, ReplacePlaceholdersIsOnePassAndLiteral) {
  EXPECT_EQ(ReplacePlaceholders("{a}{b}{a}", {{"{a}", "{b}"}, {"{b}", "$&"}}), "{b}$&{b}");
  EXPECT_EQ(ReplacePlaceholders("no placeholder", {{"{a}", "x"}}), "no placeholder");
  EXPECT_EQ(ReplacePlaceholders("{a", {{"{a}", "x"}}), "{a");
  EXPECT_EQ(ReplacePlaceholders("abc", {{"", "x"}}), "abc");
}

TEST(DeliveryText, Notices) {
  EXPECT_EQ(ShortageNotice("点卡", 3, 5), "商品：点卡库存不足，现有3件，需要 5件");
  const String summary = GoodsSummaryEntry("点卡", 1);
  EXPECT_EQ(summary, "点卡×1 ");
  EXPECT_EQ(FailureNotice("123", "发货失败：黑名单限制", summary),
            "订单：123发货失败，原因：发货失败：黑名单限制含商品：点卡×1 ");
  EXPECT_EQ(SuccessNotice("123", summary + GoodsSummaryEntry("会员", 2)),
            "订单：123发货成功，含商品：点卡×1 会员×2 ");
}

}  // namespace
