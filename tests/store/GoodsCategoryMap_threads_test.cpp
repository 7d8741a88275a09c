// The binding dialog changing bindings while the service's worker looks them up: the map
// ends equal to the table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/GoodsCategoryMap.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class GoodsCategoryMapThreadsTest : public StoreFixture {};

TEST_F(GoodsCategoryMapThreadsTest, MapEndsEqualToTheTable) {
  GoodsCategoryMap* binds = GetGoodsCatoryMapInstance();
  std::atomic<bool> done{false};
  // The worker only reads, looping over listings 0 to 9 and category 1 until done is set, so its
  // lookups overlap the writes below.
  std::thread worker([binds, &done] {
    while (!done) {
      for (int i = 0; i < 10; ++i) binds->GetCategoryIdByGoodsId(std::to_string(i));
      binds->GetItemIdLstByCgId(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 10; ++i) {
      const String itemId = std::to_string(i);
      // Whether a listing is bound or removed follows (round + i) % 3, and the category alternates
      // between 1 and 2 by round. For example, in round 0 listings 0, 3, 6 and 9 are removed and
      // the rest are bound to 1.
      EXPECT_FALSE((round + i) % 3 ? binds->AddBind(itemId, round % 2 + 1)
                                   : binds->RemoveBind(itemId, 0));
    }
  }
  done = true;
  worker.join();

  std::map<String, int32_t> stored;
  for (const auto& row : Rows(R"(SELECT "item_id", "cg_id" FROM "c_g_bind")")) {
    stored[std::get<std::string>(row[0].Get())] =
        static_cast<int32_t>(std::get<int64_t>(row[1].Get()));
  }
  std::map<String, int32_t> memory;
  for (int i = 0; i < 10; ++i) {
    const String itemId = std::to_string(i);
    // A category id of 0 means unbound, so only bound listings enter memory, mirroring which rows
    // exist in the table.
    if (int32_t cgId = binds->GetCategoryIdByGoodsId(itemId)) memory[itemId] = cgId;
  }
  EXPECT_EQ(stored, memory);
}

}  // namespace
