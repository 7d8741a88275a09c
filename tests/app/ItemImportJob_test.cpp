// The storing of a bulk import over a real database: chunks with progress inside one
// transaction, all or nothing, counts recounted, and the one-import-at-a-time slot.
#include "app/ItemImportJob.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/category.h"
#include "tests/fakes/StoreFixture.h"

namespace {

// Each test gets one category, made in SetUp and kept in cg, to which every imported item belongs.
// Add returns an error that is false on success and fills info.Id, which is read straight after.
class ItemImportJobTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    CgInfo info;
    info.Name = "点卡";
    info.Type = 1;
    info.Flg = 1;
    ASSERT_FALSE(GetCategoryInstance()->Add(info));
    cg = info.Id;
  }

  // The items get distinct Data1 values "card0" to "card<count-1>", so a trigger can pick out one
  // item by its text.
  std::vector<ItemInfo> Items(size_t count) const {
    std::vector<ItemInfo> items(count);
    for (size_t i = 0; i < count; ++i) {
      items[i].CgId = cg;
      items[i].Data1 = "card" + std::to_string(i);
    }
    return items;
  }

  int64_t Stored() { return std::get<int64_t>(Rows("SELECT COUNT(*) FROM `items`")[0][0].Get()); }

  int32_t cg = 0;
};

// 2500 items are stored as two chunks of 1000 and a last chunk of 500, with one report after each,
// giving 1000, 2000 and 2500 of 2500.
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

TEST_F(ItemImportJobTest, AFailureInALaterChunkStoresNothing) {
  // The trigger aborts only at "card1500", which is in the second chunk. The first chunk has been
  // reported once by then, yet the rollback leaves no row and store_total_num at 0.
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

TEST_F(ItemImportJobTest, OneImportAtATime) {
  // Begin takes the slot only while it is free, and End frees it again.
  ASSERT_TRUE(BeginItemImport());
  EXPECT_FALSE(BeginItemImport());
  EndItemImport();
  EXPECT_TRUE(BeginItemImport());
  EndItemImport();
}

}  // namespace
