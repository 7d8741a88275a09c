// The import's line splitting: line ends, blank lines and the lines left out with their numbers,
// separators of several characters, surplus fields, the refusals (lines the marketplace cannot
// carry among them), as a table; and the box that says what was stored.
#include "app/items/ItemImportText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The three data fields of one planned card item, compared as a whole so that each table row
// states an item's fields together.
struct Fields {
  std::string data1, data2, data3;
  bool operator==(const Fields&) const = default;
};

// Lets gtest print a Fields value readably when an expectation on items fails.
void PrintTo(const Fields& f, std::ostream* os) {
  *os << "(" << f.data1 << ", " << f.data2 << ", " << f.data3 << ")";
}

// One row of the table: the dialog's category id, separator and pasted text, then the expected
// refusal (empty when the text is accepted), the planned items in line order, and the left-out
// lines.
struct ImportCase {
  const char* name;
  int32_t cgId;
  std::string separator;
  std::string text;
  std::string refusal;
  std::vector<Fields> items;
  // Line numbers are 1-based and counted as pasted, with "\r\n", "\n" and "\r" each ending one
  // line; in "LinesNumberedAsPasted" the lines are "", "", "  ", "A", "|", "", "B", "|", so 5 and
  // 8 are reported while the empty and blank lines are not.
  std::vector<size_t> blankLines = {};
};

// The refusals are checked in this order: a category of 0, then an empty separator, then text with
// nothing but blanks or zero-width characters. The "Wins" rows show the first one that applies.
const std::string kNoCategory = "必须选择一个【所属分类】！";
const std::string kNoSeparator = "必须填写一个分隔符！";
const std::string kNoText = "请填写您要导入的卡密（一行一条）！";

// Whenever a row expects a refusal, it also expects no items, so a refused plan stores nothing.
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
     {{"A", "1", ""}, {"B", "", ""}}, {2, 3}},
    {"SurplusFieldAloneIsNoItem", 7, "|", "|||x\nC", "", {{"C", "", ""}}, {1}},
    {"Chinese", 7, "，", "卡号一，密码一", "", {{"卡号一", "密码一", ""}}},
    {"NoCategory", 0, "|", "A|1", kNoCategory, {}},
    {"NoCategoryWinsOverNoSeparator", 0, "", "", kNoCategory, {}},
    {"NoSeparator", 7, "", "A|1", kNoSeparator, {}},
    {"NoSeparatorWinsOverNoText", 7, "", "", kNoSeparator, {}},
    {"EmptyText", 7, "|", "", kNoText, {}},
    {"OnlyBlanksAndLineBreaks", 7, "|", "  \r\n \t\n\r  ", kNoText, {}},
    {"SeparatorOfBlanksStillNeedsAText", 7, " ", "   ", kNoText, {}},
    {"ZeroWidthSpacesAloneAreNoText", 7, "|", "\u200B\n\u200B\u2060 \uFEFF", kNoText, {}},
    {"ZeroWidthLinesAreLeftOutByNumber", 7, "|", "\u200B\n\u200B|\u200B\nA|1", "",
     {{"A", "1", ""}}, {1, 2}},
    {"ZeroWidthFieldsAloneMakeNoItem", 7, "|", "\u200B|\u200B", "", {}, {1}},
    {"LinesNumberedAsPasted", 7, "|", "\n\n  \nA\r\n|\r\n\r\nB\r|", "",
     {{"A", "", ""}, {"B", "", ""}}, {5, 8}},
    {"UncarriedLinesRefuseTheWholeImport", 7, "|", "A|1\n卡😀号|한국어\n\nB|¥\nC", 
     "以下卡密中有淘宝无法接收的字符：\n第2行：「😀」(U+1F600)、「한」(U+D55C)、「국」(U+AD6D)、"
     "「어」(U+C5B4)\n第4行：「¥」(U+00A5)\n\n淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。本次"
     "没有导入任何卡密：请删除或换掉这些字符后重新导入。",
     {}},
    {"ADroppedFieldIsNotChecked", 7, "|", "A|1|2|😀", "", {{"A", "1", "2"}}},
    {"EuroQuotesAndChinesePass", 7, "|", "€5|“卡”‘密’", "", {{"€5", "“卡”‘密’", ""}}},
};

class ItemImportTextTest : public ::testing::TestWithParam<ImportCase> {};

// Each planned item should be new (Id 0), belong to the dialog's category, and carry no order
// text.
TEST_P(ItemImportTextTest, SplitsAsTheSellerExpects) {
  const ImportCase& c = GetParam();
  // The plan is built from the three dialog values alone, with no store involved.
  const ItemImportPlan plan = PlanItemImport(c.cgId, c.separator, c.text);
  EXPECT_EQ(plan.Refusal, c.refusal);
  std::vector<Fields> got;
  for (const ItemInfo& item : plan.Items) {
    EXPECT_EQ(item.Id, 0);
    EXPECT_EQ(item.CgId, c.cgId);
    EXPECT_EQ(item.SendOrderId, "");
    got.push_back({item.Data1, item.Data2, item.Data3});
  }
  // The fields are compared in line order, so an item that is dropped or reordered fails here.
  EXPECT_EQ(got, c.items);
  EXPECT_EQ(plan.BlankLines, c.blankLines);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemImportTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long list of refused lines names the first five and how many there are.
TEST(ItemImportText, ALongListOfUncarriedLinesIsCut) {
  // The text has twelve lines "¥1".."¥12", each with a character the marketplace cannot carry; the
  // trailing "\n" adds no thirteenth line to the count.
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "¥" + std::to_string(i) + "\n";
  const ItemImportPlan plan = PlanItemImport(3, "|", text);
  EXPECT_TRUE(plan.Items.empty());
  EXPECT_NE(plan.Refusal.find("\n第5行：「¥」(U+00A5)\n……等共12行\n\n"), std::string::npos)
      << plan.Refusal;
  EXPECT_EQ(plan.Refusal.find("第6行"), std::string::npos) << plan.Refusal;
}

TEST(ItemImportText, TheBoxSaysWhatWasStoredAndWhatWasLeftOut) {
  // Twelve left-out lines: the box names ten of them and then gives the count.
  std::vector<size_t> twelve;
  for (size_t i = 1; i <= 12; ++i) twelve.push_back(i);
  // The title is "提示" when at least one item was stored and "警告" when none was, and the left-out
  // line numbers follow the summary after a blank line.
  const struct {
    size_t stored;
    std::vector<size_t> blank;
    std::string title, text;
  } cases[] = {
      {3, {}, "提示", "操作成功！共导入3条卡密。"},
      {2, {5, 8}, "提示", "操作成功！共导入2条卡密。\n\n第5、8行没有可见的卡密内容，未导入。"},
      {0, {1}, "警告",
       "没有导入任何卡密：所填的内容中没有可见的卡密。\n\n第1行没有可见的卡密内容，未导入。"},
      {1, twelve, "提示",
       "操作成功！共导入1条卡密。\n\n第1、2、3、4、5、6、7、8、9、10行等共12行没有可见的卡密内容，"
       "未导入。"},
  };
  for (const auto& c : cases) {
    const ItemImportBox box = ItemImportStoredBox(c.stored, c.blank);
    EXPECT_EQ(box.Title, c.title) << c.stored;
    EXPECT_EQ(box.Text, c.text) << c.stored;
  }
}

TEST(ItemImportText, FiftyThousandLinesAreFiftyThousandItems) {
  std::string text;
  // 50,000 lines ending in "\r\n" give exactly 50,000 items, with nothing planned for the text
  // after the last break.
  for (int i = 0; i < 50000; ++i) text += "card" + std::to_string(i) + "|pw" + std::to_string(i) + "\r\n";
  const ItemImportPlan plan = PlanItemImport(3, "|", text);
  ASSERT_EQ(plan.Items.size(), 50000u);
  // The first and last items show that order is kept end to end.
  EXPECT_EQ(plan.Items.front().Data1, "card0");
  EXPECT_EQ(plan.Items.back().Data2, "pw49999");
}

}  // namespace
