// The editor's check before a save, as a table: the category, card text in at least one of
// the three data fields (blanks and zero-width characters are no card text; the order field is
// none), and card text the marketplace can carry (every character with a GBK code).
#include "app/items/ItemAddCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddCase {
  const char* name;
  int32_t cgId;
  std::string data1, data2, data3, sendOrderId;
  std::string refusal;
};

const std::string kNoCategory = "必须选择一个【所属分类】！";
// The warning that names the characters the marketplace cannot carry.
std::string Uncarried(const std::string& named) {
  return "卡密内容（卡号、密码、其它）中有淘宝无法接收的字符：" + named +
         "\n\n淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。请删除或换成其它字符后再保存。";
}

const AddCase kCases[] = {
    {"AllEmpty", 7, "", "", "", "", kEmptyCardItemText},
    {"OnlyBlanks", 7, "  ", "\t", "\u3000 \r\n", "", kEmptyCardItemText},
    {"OnlyTheOrderField", 7, "", "", "", "已发货：订单号：555", kEmptyCardItemText},
    {"NoCategoryIsSaidFirst", 0, "", "", "", "", kNoCategory},
    {"NoCategoryWithText", 0, "CARD", "", "", "", kNoCategory},
    {"CardNumberOnly", 7, "CARD-1", "", "", "", ""},
    {"PasswordOnly", 7, "", "PASS", "", "", ""},
    {"OtherOnlyAmongBlanks", 7, " ", " ", "x", "", ""},
    {"ZeroWidthSpaceAlone", 7, "\u200B", "", "", "", kEmptyCardItemText},
    {"ZeroWidthAndFormatCharactersAmongBlanks", 7, "\u200C\u200D", " \u2060", "\uFEFF\u3000",
     "", kEmptyCardItemText},
    {"Emoji", 7, "卡😀号", "PASS", "", "", Uncarried("「😀」(U+1F600)")},
    {"Hangul", 7, "", "한국어", "", "", Uncarried("「한」(U+D55C)、「국」(U+AD6D)、「어」(U+C5B4)")},
    {"YenSign", 7, "CARD", "", "¥30", "", Uncarried("「¥」(U+00A5)")},
    {"EachCharacterOnceAcrossTheFields", 7, "😀😀", "¥", "😀¥한", "",
     Uncarried("「😀」(U+1F600)、「¥」(U+00A5)、「한」(U+D55C)")},
    {"ZeroWidthSpaceBesideACardIsNamedByItsCode", 7, "\u200BCARD", "", "", "",
     Uncarried("「」(U+200B)")},
    // Shown in the box, U+202E would turn the rest of the warning's line around.
    {"RightToLeftOverrideIsNamedByItsCode", 7, "CARD\u202E-1", "😀", "", "",
     Uncarried("「」(U+202E)、「😀」(U+1F600)")},
    {"NoBreakSpaceBesideACardIsNamedByItsCode", 7, "CARD\u00A01", "", "", "",
     Uncarried("「」(U+00A0)")},
    {"EuroQuotesChineseAndAscii", 7, "€5 “卡”", "密码‘一’", "A-1 ~!@#$%", "", ""},
    {"FullwidthYen", 7, "￥30", "", "", "", ""},
    {"TheOrderFieldIsNoDeliveryText", 7, "CARD", "", "", "已发货：订单号：😀", ""},
    {"ManyCharactersAreNamedUpToEightWithTheCount", 7, "가각갂갃간갅갆갇갈", "😀", "", "",
     Uncarried("「가」(U+AC00)、「각」(U+AC01)、「갂」(U+AC02)、「갃」(U+AC03)、「간」(U+AC04)、"
               "「갅」(U+AC05)、「갆」(U+AC06)、「갇」(U+AC07)等共10个字符")},
};

class ItemAddCheckTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(ItemAddCheckTest, RefusesWhatWouldBeNoCardItem) {
  const AddCase& c = GetParam();
  ItemInfo record;
  record.CgId = c.cgId;
  record.Data1 = c.data1;
  record.Data2 = c.data2;
  record.Data3 = c.data3;
  record.SendOrderId = c.sendOrderId;
  EXPECT_EQ(ItemAddRefusal(record), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemAddCheckTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
