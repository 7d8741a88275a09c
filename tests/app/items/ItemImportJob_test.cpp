// The storing of a bulk import over a real database: chunks with progress inside one
// transaction, all or nothing, counts recounted, pages read by another thread meanwhile, and
// the one-import-at-a-time slot.
#include "app/items/ItemImportJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/items/ItemListPage.h"
#include "store/Category.h"
#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class ItemImportJobTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    cg = AddCardCategory("点卡");
  }

  std::vector<ItemInfo> Items(size_t count) const { return CardItems(cg, count); }

  int64_t Stored() { return std::get<int64_t>(Rows("SELECT COUNT(*) FROM `items`")[0][0].Get()); }

  int32_t cg = 0;
};

TEST_F(ItemImportJobTest, StoresInChunksAndReportsEach) {
  std::vector<std::pair<size_t, size_t>> reports;
  const SqlError err = StoreImportedItems(
      Items(2500), [&](size_t stored, size_t total) { reports.emplace_back(stored, total); });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(reports, (std::vector<std::pair<size_t, size_t>>{{1000, 2500}, {2000, 2500},
                                                             {2500, 2500}}));
  EXPECT_EQ(Stored(), 2500);
  const CgInfo info = *GetCategoryInstance()->GetById(cg);
  EXPECT_EQ(info.StoreNum, 2500);
  EXPECT_EQ(info.StoreTotalNum, 2500);
}

// The stock is recounted once, when every line is stored, not after each chunk: so an import
// takes time in proportion to its lines whatever the category holds already.
TEST_F(ItemImportJobTest, TheStockIsRecountedOnceAtTheEnd) {
  ASSERT_FALSE(GetItemInstance().AddMore(CardItems(cg, 3000, "old")));
  std::vector<int64_t> totalsSeen;
  const SqlError err = StoreImportedItems(Items(2500), [&](size_t, size_t) {
    // On this thread, inside the import's transaction.
    totalsSeen.push_back(std::get<int64_t>(
        Rows("SELECT `store_total_num` FROM `category` WHERE `id` = ?", {cg})[0][0].Get()));
  });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(totalsSeen, (std::vector<int64_t>{3000, 3000, 3000}));
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreTotalNum, 5500);
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreNum, 5500);
}

TEST_F(ItemImportJobTest, AFailureInALaterChunkStoresNothing) {
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `items` WHEN NEW.`data1` = 'card1500' "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  size_t reports = 0;
  const SqlError err = StoreImportedItems(Items(2500), [&](size_t, size_t) { ++reports; });
  ASSERT_TRUE(err);
  EXPECT_EQ(reports, 1u);
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(std::get<int64_t>(
                Rows("SELECT `store_total_num` FROM `category` WHERE `id` = ?", {cg})[0][0].Get()),
            0);
}

// The exit's wait shows the progress of the import it waits for, never the last one's.
TEST_F(ItemImportJobTest, ANewImportStartsItsProgressAtZero) {
  ASSERT_FALSE(StoreImportedItems(Items(1500), [](size_t, size_t) {}));
  EXPECT_EQ(ItemImportProgress(), (std::pair<size_t, size_t>{1500, 1500}));
  ASSERT_TRUE(BeginItemImport());
  EXPECT_EQ(ItemImportProgress(), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_FALSE(BeginItemImport());
  EndItemImport();
}

TEST_F(ItemImportJobTest, OneImportAtATime) {
  ASSERT_TRUE(BeginItemImport());
  EXPECT_FALSE(BeginItemImport());
  EndItemImport();
  EXPECT_TRUE(BeginItemImport());
  EndItemImport();
}

TEST_F(ItemImportJobTest, ReadersSeeTheWholeImportOrNothing) {
  const std::vector<ItemInfo> items = Items(5000);
  std::atomic<bool> done{false};
  SqlError result;
  std::thread worker([&] {
    result = StoreImportedItems(items, [](size_t, size_t) {});
    done = true;
  });
  std::vector<int32_t> pageCounts;
  while (!done) {
    const ItemPage page = LoadItemPage(cg, 1);
    EXPECT_EQ(page.Error, "");
    pageCounts.push_back(page.PageCount);
  }
  worker.join();
  ASSERT_FALSE(result) << result.Message();
  const int32_t all = (5000 + kItemPageSize - 1) / kItemPageSize;
  for (int32_t count : pageCounts) EXPECT_TRUE(count == 0 || count == all) << count;
  EXPECT_EQ(LoadItemPage(cg, 1).PageCount, all);
}

TEST_F(ItemImportJobTest, OfTwoImportsStartedAtOnceOneTakesTheSlot) {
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
