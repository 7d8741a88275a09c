// The card-item list's page fill over a real store: the clamps at both ends, the short last
// page, no card items, and a failed read.
#include "app/items/ItemListPage.h"

#include <gtest/gtest.h>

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

}  // namespace
