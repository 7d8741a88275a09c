// A stock recount racing the seller's edits of the same category: the edits survive in the
// table and in the cache, while readers list the cache meanwhile.
#include <gtest/gtest.h>

#include <thread>

#include "store/Category.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class CategoryThreadsTest : public StoreFixture {};

// Three threads share one category: recounts write counts 0..99, edits store 50 new names and
// templates, and readers list the cache.
TEST_F(CategoryThreadsTest, RecountsNeverUndoAnEdit) {
  Category* categories = GetCategoryInstance();
  CgInfo info;
  info.Name = "start";
  info.Type = 1;
  info.Flg = 1;
  ASSERT_FALSE(categories->Add(info));
  const int32_t id = info.Id;

  std::thread recounts([categories, id] {
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(categories->UpdateStoreNum(id, i, i + 1));
  });
  std::thread edits([categories, id] {
    for (int i = 0; i < 50; ++i) {
      // Each edit starts from a cached copy whose counts may be stale; Update does not store
      // counts, so the copy cannot undo a recount.
      CgInfo edited = *categories->GetById(id);
      edited.Name = "edit " + std::to_string(i);
      edited.Tpl = "{\"CardTpl\":\"\",\"GoodsTpl\":\"" + std::to_string(i) + "\"}";
      EXPECT_FALSE(categories->Update(edited));
    }
  });
  std::thread readers([categories] {
    for (int i = 0; i < 200; ++i) {
      // A reader must never see a listed record with an empty name.
      for (const CgInfo& c : categories->GetLst()) EXPECT_FALSE(c.Name.empty());
    }
  });
  recounts.join();
  edits.join();
  readers.join();

  // After the joins, the last edit (i = 49) must be in both the table and the cache, which shows
  // that no recount wrote an older name or template back.
  EXPECT_EQ(Rows(R"(SELECT "name", "tpl" FROM "category" WHERE "id" = ?)", {id}),
            (std::vector<std::vector<SqlValue>>{
                {SqlValue("edit 49"), SqlValue("{\"CardTpl\":\"\",\"GoodsTpl\":\"49\"}")}}));
  EXPECT_EQ(categories->GetById(id)->Name, "edit 49");
  EXPECT_EQ(categories->GetById(id)->Tpl, "{\"CardTpl\":\"\",\"GoodsTpl\":\"49\"}");
}

}  // namespace
