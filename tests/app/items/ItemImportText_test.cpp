// The import's line splitting: line ends, blank lines, separators of several characters,
// surplus fields and the refusals, as a table.
#include "app/items/ItemImportText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Fields {
  std::string data1, data2, data3;
  bool operator==(const Fields&) const = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
  *os << "(" << f.data1 << ", " << f.data2 << ", " << f.data3 << ")";
}

struct ImportCase {
  const char* name;
  int32_t cgId;
  std::string separator;
  std::string text;
  std::string refusal;
  std::vector<Fields> items;
};

const std::string kNoCategory = "必须选择一个【所属分类】！";
const std::string kNoSeparator = "必须填写一个分隔符！";
const std::string kNoText = "请填写您要导入的卡密（一行一条）！";

const ImportCase kCases[] = {
    {"ThreeFieldsAndFourthDropped", 7, "|", "AAA|111\n\nBBB|222|x|y\nCCC", "",
     {{"AAA", "111", ""}, {"BBB", "222", "x"}, {"CCC", "", ""}}},
    {"CrLfEnds", 7, "|", "A|1\r\nB|2\r\n", "", {{"A", "1", ""}, {"B", "2", ""}}},
    {"LfEnds", 7, "|", "A|1\nB|2\n", "", {{"A", "1", ""}, {"B", "2", ""}}},
    {"CrEnds", 7, "|", "A|1\rB|2\r", "", {{"A", "1", ""}, {"B", "2", ""}}},
    {"MixedEndsAndBlankRuns", 7, "|", "\r\n\nA|1\r\r\n\nB|2\n\r\n", "",
     {{"A", "1", ""}, {"B", "2", ""}}},
    {"LineOfBlanksIsNoItem", 7, "|", "A|1\n   \nB|2", "", {{"A", "1", ""}, {"B", "2", ""}}},
    {"LineOfTabsAndIdeographicSpaceIsNoItem", 7, "|", "A\n\t\u3000 \nB", "",
     {{"A", "", ""}, {"B", "", ""}}},
    {"FieldsNotTrimmed", 7, "|", "A | 1 |", "", {{"A ", " 1 ", ""}}},
    {"FourHyphens", 7, "----", "AAA----111----x\nB-C--D", "",
     {{"AAA", "111", "x"}, {"B-C--D", "", ""}}},
    {"LineWithoutSeparator", 7, "----", "whole|line here", "", {{"whole|line here", "", ""}}},
    {"SeparatorIsNoPattern", 7, ".", "a.b.c", "", {{"a", "b", "c"}}},
    {"EmptyFieldsKept", 7, "|", "|x", "", {{"", "x", ""}}},
    {"LineOfSeparatorsAndBlanksIsNoItem", 7, "|", "A|1\n|\n | \t|\nB", "",
     {{"A", "1", ""}, {"B", "", ""}}},
    {"SurplusFieldAloneIsNoItem", 7, "|", "|||x\nC", "", {{"C", "", ""}}},
    {"Chinese", 7, "，", "卡号一，密码一", "", {{"卡号一", "密码一", ""}}},
    {"NoCategory", 0, "|", "A|1", kNoCategory, {}},
    {"NoCategoryWinsOverNoSeparator", 0, "", "", kNoCategory, {}},
    {"NoSeparator", 7, "", "A|1", kNoSeparator, {}},
    {"NoSeparatorWinsOverNoText", 7, "", "", kNoSeparator, {}},
    {"EmptyText", 7, "|", "", kNoText, {}},
    {"OnlyBlanksAndLineBreaks", 7, "|", "  \r\n \t\n\r  ", kNoText, {}},
    {"SeparatorOfBlanksStillNeedsAText", 7, " ", "   ", kNoText, {}},
};

class ItemImportTextTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ItemImportTextTest, SplitsAsTheSellerExpects) {
  const ImportCase& c = GetParam();
  const ItemImportPlan plan = PlanItemImport(c.cgId, c.separator, c.text);
  EXPECT_EQ(plan.Refusal, c.refusal);
  std::vector<Fields> got;
  for (const ItemInfo& item : plan.Items) {
    EXPECT_EQ(item.Id, 0);
    EXPECT_EQ(item.CgId, c.cgId);
    EXPECT_EQ(item.SendOrderId, "");
    got.push_back({item.Data1, item.Data2, item.Data3});
  }
  EXPECT_EQ(got, c.items);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemImportTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ItemImportText, FiftyThousandLinesAreFiftyThousandItems) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "card" + std::to_string(i) + "|pw" + std::to_string(i) + "\r\n";
  const ItemImportPlan plan = PlanItemImport(3, "|", text);
  ASSERT_EQ(plan.Items.size(), 50000u);
  EXPECT_EQ(plan.Items.front().Data1, "card0");
  EXPECT_EQ(plan.Items.back().Data2, "pw49999");
}

}  // namespace
