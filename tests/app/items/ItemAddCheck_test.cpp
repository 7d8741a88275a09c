// The editor's check before a save, as a table: the category, and card text in at least one
// of the three data fields (blanks are no card text; the order field is none).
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

const AddCase kCases[] = {
    {"AllEmpty", 7, "", "", "", "", kEmptyCardItemText},
    {"OnlyBlanks", 7, "  ", "\t", "\u3000 \r\n", "", kEmptyCardItemText},
    {"OnlyTheOrderField", 7, "", "", "", "已发货：订单号：555", kEmptyCardItemText},
    {"NoCategoryIsSaidFirst", 0, "", "", "", "", kNoCategory},
    {"NoCategoryWithText", 0, "CARD", "", "", "", kNoCategory},
    {"CardNumberOnly", 7, "CARD-1", "", "", "", ""},
    {"PasswordOnly", 7, "", "PASS", "", "", ""},
    {"OtherOnlyAmongBlanks", 7, " ", " ", "x", "", ""},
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
