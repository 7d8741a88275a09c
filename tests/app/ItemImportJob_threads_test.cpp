// The bulk import on a worker thread while the UI thread goes on reading the store: pages read
// meanwhile show all of the import or none of it, and of two imports started at once only one
// takes the slot.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/ItemImportJob.h"
#include "app/ItemListPage.h"
#include "store/category.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class ItemImportJobThreadsTest : public StoreFixture {};

TEST_F(ItemImportJobThreadsTest, ReadersSeeTheWholeImportOrNothing) {
  CgInfo info;
  info.Name = "点卡";
  info.Type = 1;
  info.Flg = 1;
  ASSERT_FALSE(GetCategoryInstance()->Add(info));
  std::vector<ItemInfo> items(5000);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].CgId = info.Id;
    items[i].Data1 = "card" + std::to_string(i);
  }
  std::atomic<bool> done{false};
  SqlError result;
  std::thread worker([&] {
    result = StoreImportedItems(items, [](size_t, size_t) {});
    done = true;
  });
  std::vector<int32_t> pageCounts;
  while (!done) {
    const ItemPage page = LoadItemPage(info.Id, 1);
    EXPECT_EQ(page.Error, "");
    pageCounts.push_back(page.PageCount);
  }
  worker.join();
  ASSERT_FALSE(result) << result.Message();
  const int32_t all = (5000 + kItemPageSize - 1) / kItemPageSize;
  for (int32_t count : pageCounts) EXPECT_TRUE(count == 0 || count == all) << count;
  EXPECT_EQ(LoadItemPage(info.Id, 1).PageCount, all);
}

TEST_F(ItemImportJobThreadsTest, OfTwoImportsStartedAtOnceOneTakesTheSlot) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> taken{0};
    std::thread a([&] { taken += BeginItemImport() ? 1 : 0; });
    std::thread b([&] { taken += BeginItemImport() ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(taken, 1);
    EndItemImport();
  }
}

}  // namespace
