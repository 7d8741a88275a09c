// The card-item list's paging: the clamp as a table, and pages read from a real store.
#include "app/ItemListPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/category.h"
#include "tests/fakes/StoreFixture.h"

namespace {

TEST(ItemListPage, ClampKeepsTheRequestWithinThePages) {
  // The requested page is clamped into 1..pageCount. Zero and negative requests give 1, and
  // requests past the end give the last page. With pageCount 0 the result is 0 whatever was asked.
  struct Case {
    int32_t requested, pageCount, shown;
  } cases[] = {
      {0, 3, 1}, {1, 3, 1}, {2, 3, 2}, {3, 3, 3}, {4, 3, 3}, {-5, 3, 1},
      {0, 0, 0}, {1, 0, 0}, {4, 1, 1}, {1, 1, 1}, {0, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampPage(c.requested, c.pageCount), c.shown)
        << c.requested << " of " << c.pageCount;
  }
}

TEST(ItemListPage, LabelIsPageSlashCount) {
  // An empty list shows "0 / 0", matching the clamp's 0 for no pages.
  EXPECT_EQ(PageLabelText(1, 3), "1 / 3");
  EXPECT_EQ(PageLabelText(0, 0), "0 / 0");
}

class ItemListPageStoreTest : public StoreFixture {
 protected:
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
  // returning void.
  int32_t CategoryWith(int count) {
    CgInfo info;
    info.Name = "点卡";
    info.Type = 1;
    info.Flg = 1;
    EXPECT_FALSE(GetCategoryInstance()->Add(info));
    std::vector<ItemInfo> items(count);
    for (int i = 0; i < count; ++i) {
      items[i].CgId = info.Id;
      items[i].Data1 = "card" + std::to_string(i);
    }
    EXPECT_FALSE(GetItemInstance().AddMore(items));
    return info.Id;
  }
};

// 30 items at 13 per page give 13, 13 and 4 rows, so three pages. Requests 0 and 9 are clamped to
// 1 and 3. The last page begins with "card26", the 27th item in insertion order.
TEST_F(ItemListPageStoreTest, ThirtyItemsAreThreePagesWithFourOnTheLast) {
  const int32_t cg = CategoryWith(30);
  struct Case {
    int32_t requested, page;
    size_t rows;
  } cases[] = {{0, 1, 13}, {1, 1, 13}, {2, 2, 13}, {3, 3, 4}, {9, 3, 4}};
  for (const Case& c : cases) {
    const ItemPage shown = LoadItemPage(cg, c.requested);
    EXPECT_EQ(shown.Error, "");
    EXPECT_EQ(shown.PageCount, 3);
    EXPECT_EQ(shown.Page, c.page) << c.requested;
    EXPECT_EQ(shown.Items.size(), c.rows) << c.requested;
  }
  EXPECT_EQ(LoadItemPage(cg, 3).Items.front().Data1, "card26");
}

// No items gives page 0 of 0 and no rows, not page 1.
TEST_F(ItemListPageStoreTest, NoItemsIsPageZeroOfZero) {
  CategoryWith(0);
  const ItemPage shown = LoadItemPage(0, 1);
  EXPECT_EQ(shown.Page, 0);
  EXPECT_EQ(shown.PageCount, 0);
  EXPECT_TRUE(shown.Items.empty());
}

// With the table dropped, the read fails. LoadItemPage reports this in Error and returns no rows
// instead of throwing.
TEST_F(ItemListPageStoreTest, AFailedReadIsAnErrorTextNotARaise) {
  const int32_t cg = CategoryWith(3);
  Exec("DROP TABLE `items`");
  ItemPage shown;
  ASSERT_NO_THROW(shown = LoadItemPage(cg, 1));
  EXPECT_NE(shown.Error, "");
  EXPECT_TRUE(shown.Items.empty());
}

}  // namespace
