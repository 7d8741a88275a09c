// The characters the marketplace cannot carry, found by where they come from and named.
#include "service/MarketplaceChars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// This tail follows the per-text lines in every non-empty refusal, after two newlines.
const std::string kLost = "\n\n淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。请删除或换成其它字符后再保存。";

// The type selects which templates are checked. Expected holds one entry per text that has
// uncarried characters, each entry listing its code points.
struct TemplateCase {
  std::string label;
  int32_t type;
  std::string header;
  std::string card;
  std::vector<UncarriedChars> expected;
  std::string refusal;  // the editor's warning; "" when none
};

class TemplateTable : public testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateTable, BothTemplatesAreLookedAtAtOnce) {
  const TemplateCase& c = GetParam();
  EXPECT_EQ(UncarriedTemplates(c.type, c.header, c.card), c.expected);
  // The refusal is built from the same result, so an empty expected list must give an empty
  // warning, with no tail.
  EXPECT_EQ(UncarriedCharsRefusal(UncarriedTemplates(c.type, c.header, c.card)), c.refusal);
}

// "Carried" shows that €, curly quotes, CRLF and full-width punctuation pass. "Both" shows the
// header listed before the card and a repeated character reported once. Code points are written
// with at least four hex digits, as in U+00A5.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TemplateTable,
    testing::Values(
        TemplateCase{"Carried", 1, "€5 “谢谢”\r\n{卡密内容}", "卡：{数据1} ‘密’：{数据2}", {}, ""},
        TemplateCase{"HeaderOnly", 1, "😀{卡密内容}", "卡：{数据1}", {{"发货内容", {0x1F600}}},
                     "发货内容中有淘宝无法接收的字符：「😀」(U+1F600)" + kLost},
        TemplateCase{"Both",
                     1,
                     "😀{卡密内容}😀",
                     "한{数据1}¥",
                     {{"发货内容", {0x1F600}}, {"卡密内容", {0xD55C, 0xA5}}},
                     "发货内容中有淘宝无法接收的字符：「😀」(U+1F600)\n"
                     "卡密内容中有淘宝无法接收的字符：「한」(U+D55C)、「¥」(U+00A5)" +
                         kLost},
        // A fixed-text category delivers no card template; a kind the editor has not chosen
        // delivers none either.
        TemplateCase{"FixedText", 2, "兑换码 ¥30", "😀", {{"发货内容", {0xA5}}},
                     "发货内容中有淘宝无法接收的字符：「¥」(U+00A5)" + kLost},
        TemplateCase{"NoKind", 0, "ok", "😀", {}, ""}),
    [](const testing::TestParamInfo<TemplateCase>& info) { return info.param.label; });

// The three data fields are scanned in order and each character is kept once across them. 😀
// appears in Data1 and Data2 but is listed first and only once. The invalid byte in Data3 is
// reported as U+FFFD.
TEST(MarketplaceChars, CardCharsComeOnceInFieldOrder) {
  ItemInfo item;
  item.Data1 = "旧卡😀号";
  item.Data2 = "한국어😀";
  item.Data3 = "\xFF";  // invalid UTF-8 would go as a substitute byte
  EXPECT_EQ(UncarriedCardChars(item),
            (std::vector<char32_t>{0x1F600, 0xD55C, 0xAD6D, 0xC5B4, 0xFFFD}));
  EXPECT_TRUE(UncarriedCardChars(ItemInfo{0, 1, "卡号", "€", "", ""}).empty());
}

TEST(MarketplaceChars, TextsWithoutSuchCharactersAreLeftOut) {
  EXPECT_EQ(UncarriedCharsIn("卡号", {}), "");
  // A text with no uncarried characters is skipped, and the rest are joined by the given
  // separator. Each character is written between the brackets, followed by its code point.
  EXPECT_EQ(UncarriedCharsText({{"甲", {}}, {"乙", {0x1F600}}, {"丙", {0x202E}}}, "；"),
            "乙中有淘宝无法接收的字符：「😀」(U+1F600)；丙中有淘宝无法接收的字符：「」(U+202E)");
  EXPECT_EQ(UncarriedCharsRefusal("卡号", {}), "");
}

}  // namespace
