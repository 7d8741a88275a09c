// The card-item list's page fill over a real store: the clamps at both ends, the short last
// page, no card items, and a failed read.
#include "app/items/ItemListPage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class ItemListPageStoreTest : public StoreFixture {
 protected:
  int32_t CategoryWith(int count) {
    const int32_t cg = AddCardCategory("点卡");
    EXPECT_FALSE(GetItemInstance().AddMore(CardItems(cg, count)));
    return cg;
  }
};

TEST_F(ItemListPageStoreTest, ThirtyItemsAreThreePagesWithFourOnTheLast) {
  const int32_t cg = CategoryWith(30);
  struct Case {
    int32_t requested, page;
    size_t rows;
  } cases[] = {{0, 1, 13}, {-3, 1, 13}, {1, 1, 13}, {2, 2, 13}, {3, 3, 4}, {9, 3, 4}};
  for (const Case& c : cases) {
    const ItemPage shown = LoadItemPage(cg, c.requested);
    EXPECT_EQ(shown.Error, "");
    EXPECT_EQ(shown.PageCount, 3);
    EXPECT_EQ(shown.Page, c.page) << c.requested;
    EXPECT_EQ(shown.Items.size(), c.rows) << c.requested;
  }
  EXPECT_EQ(LoadItemPage(cg, 3).Items.front().Data1, "card27");
}

TEST_F(ItemListPageStoreTest, NoItemsIsPageZeroOfZero) {
  CategoryWith(0);
  const ItemPage shown = LoadItemPage(0, 1);
  EXPECT_EQ(shown.Page, 0);
  EXPECT_EQ(shown.PageCount, 0);
  EXPECT_TRUE(shown.Items.empty());
}

TEST_F(ItemListPageStoreTest, AFailedReadIsAnErrorTextNotARaise) {
  const int32_t cg = CategoryWith(3);
  Exec("DROP TABLE `items`");
  ItemPage shown;
  ASSERT_NO_THROW(shown = LoadItemPage(cg, 1));
  EXPECT_NE(shown.Error, "");
  EXPECT_TRUE(shown.Items.empty());
}

// The marks of a card item's fields: only an unsent item's fields whose text the marketplace
// cannot carry and that its category's card template puts into the delivery, each naming its
// column and its characters; a fixed-text category delivers no card items.
TEST(ItemFieldMarks, MarkWhatAnOrderCouldNotCarry) {
  const std::string tail = "\n淘宝的发货单不能传送这些字符，取到这条卡密的订单会发货失败。请用“查看/编辑”修改。";
  CgInfo allThree;
  allThree.Type = 1;
  allThree.Tpl = R"({"CardTpl":"{数据1}/{数据2}/{数据3}","GoodsTpl":"{卡密内容}"})";
  CgInfo firstTwo = allThree;
  firstTwo.Tpl = R"({"CardTpl":"卡号：{数据1} 密码：{数据2}","GoodsTpl":"{卡密内容}"})";
  CgInfo fixedText = allThree;
  fixedText.Type = 2;
  CgInfo unreadable = allThree;
  unreadable.Tpl = "{";
  const struct {
    ItemInfo item;
    const CgInfo* category;
    std::array<std::string, 3> marks;
  } cases[] = {
      {{1, 7, "旧卡😀号", "한국어", "", ""},
       &allThree,
       {"卡号(数据1)中有淘宝无法接收的字符：「😀」(U+1F600)" + tail,
        "密码(数据2)中有淘宝无法接收的字符：「한」(U+D55C)、「국」(U+AD6D)、「어」(U+C5B4)" + tail, ""}},
      {{2, 7, "卡号", "€5", "¥\u200b", ""},
       &allThree,
       {"", "", "其它(数据3)中有淘宝无法接收的字符：「¥」(U+00A5)、「」(U+200B)" + tail}},
      {{3, 7, "卡号", "密码", "", ""}, &allThree, {"", "", ""}},
      // Sent already: nothing left to mend.
      {{4, 7, "旧卡😀号", "", "", "已发货：订单号：9"}, &allThree, {"", "", ""}},
      // What the card template leaves out never reaches the marketplace.
      {{5, 7, "旧卡😀号", "密码", "¥", ""},
       &firstTwo,
       {"卡号(数据1)中有淘宝无法接收的字符：「😀」(U+1F600)" + tail, "", ""}},
      {{6, 7, "旧卡😀号", "密码", "¥", ""}, &fixedText, {"", "", ""}},
      // No order takes the card items of a category that is not stored, or whose templates
      // cannot be read.
      {{7, 7, "旧卡😀号", "密码", "¥", ""}, nullptr, {"", "", ""}},
      {{8, 7, "旧卡😀号", "密码", "¥", ""}, &unreadable, {"", "", ""}},
  };
  for (const auto& c : cases) {
    const std::array<String, 3> marks = ItemFieldMarks(c.item, c.category);
    for (size_t field = 0; field < 3; ++field) {
      EXPECT_EQ(marks[field], c.marks[field]) << c.item.Id << " " << field;
    }
  }
}

}  // namespace
