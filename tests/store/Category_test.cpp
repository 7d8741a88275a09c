// Categories: the cache against the table for every operation, failed writes leaving the cache
// alone, and the stock recount touching only the two counts.
#include "store/Category.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/StoreFixture.h"

// Readable failure messages.
void PrintTo(const CgInfo& c, std::ostream* os) {
  *os << "{" << c.Id << ", " << c.Name << ", " << c.Type << ", " << c.Flg << ", " << c.Tpl << ", "
      << c.StoreNum << ", " << c.StoreTotalNum << ", " << c.Ext << "}";
}

namespace {

using ::testing::ElementsAre;
using Table = std::vector<std::vector<SqlValue>>;

// Checks the encode step without stopping the test: on an encode error the failure is recorded and
// the Json text is still returned, so the caller always gets a record to work with.
String Encode(const JsonMap& map) {
  JsonEncoded encoded = map.JsonEncode();
  EXPECT_EQ(encoded.Error, "");
  return encoded.Json;
}

// Every field is set and both counts are nonzero (3 and 5), so a test can tell whether an
// operation stored the counts, kept them or dropped them.
CgInfo CardCategory(const char* name) {
  CgInfo info;
  info.Name = name;
  info.Type = 1;
  info.Flg = 1;
  info.Tpl = Encode({{"GoodsTpl", "您的卡密：{卡密内容}"}, {"CardTpl", "卡号{数据1} 密码{数据2}"}});
  info.StoreNum = 3;
  info.StoreTotalNum = 5;
  info.Ext = Encode({{"WW", 1}, {"Web", 0}, {"Email", 0}, {"LimitNumber", 2}});
  return info;
}

class CategoryTest : public StoreFixture {
 protected:
  static Category* Categories() { return GetCategoryInstance(); }

  // Selects the columns in the same order that RowOf builds them, so the two tables compare
  // directly; it gives an empty Table when no row has that id.
  static Table Row(int32_t id) {
    return Rows(R"(SELECT "id", "name", "type", "flg", "tpl", "store_num", "store_total_num",)"
                R"( "ext" FROM "category" WHERE "id" = ?)",
                {id});
  }

  // Each integer field is widened to int64_t because the integers read back by Row compare as
  // int64_t values.
  static Table RowOf(const CgInfo& c) {
    return {{SqlValue(int64_t{c.Id}), SqlValue(std::string(c.Name)), SqlValue(int64_t{c.Type}),
             SqlValue(int64_t{c.Flg}), SqlValue(std::string(c.Tpl)), SqlValue(int64_t{c.StoreNum}),
             SqlValue(int64_t{c.StoreTotalNum}), SqlValue(std::string(c.Ext))}};
  }

  // Adds one BEFORE trigger per write kind on category, so every insert, update or delete aborts
  // with 'refused' while reads keep working.
  static void RefuseWritesToCategory() {
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
      Exec(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
           R"( ON "category" BEGIN SELECT RAISE(ABORT, 'refused'); END)");
    }
  }
};

TEST_F(CategoryTest, AddStoresTheRecordAndSetsItsId) {
  CgInfo info = CardCategory("点卡");
  ASSERT_FALSE(Categories()->Add(info));
  EXPECT_GT(info.Id, 0);
  EXPECT_EQ(Row(info.Id), RowOf(info));
  // The cache holds the same record that the table holds, with the id that Add set.
  EXPECT_EQ(Categories()->GetById(info.Id), info);
  // The writer's compact form, keys ascending.
  EXPECT_EQ(info.Ext, R"({"Email":0,"LimitNumber":2,"WW":1,"Web":0})");
}

TEST_F(CategoryTest, GetByIdHandsOutACopyOrNone) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  std::optional<CgInfo> copy = Categories()->GetById(info.Id);
  ASSERT_TRUE(copy);
  copy->Name = "changed";
  EXPECT_EQ(Categories()->GetById(info.Id)->Name, "a");
  // An id with no category gives nullopt rather than a default record.
  EXPECT_EQ(Categories()->GetById(info.Id + 100), std::nullopt);
}

TEST_F(CategoryTest, GetLstGivesCopiesOfEveryCategoryByAscendingId) {
  CgInfo a = CardCategory("a"), b = CardCategory("b");
  ASSERT_FALSE(Categories()->Add(a));
  ASSERT_FALSE(Categories()->Add(b));
  std::vector<CgInfo> list = Categories()->GetLst();
  // a was added first, so it has the lower id and comes first.
  EXPECT_THAT(list, ElementsAre(a, b));
  list[0].Name = "changed";
  EXPECT_EQ(Categories()->GetById(a.Id)->Name, "a");
}

TEST_F(CategoryTest, UpdateRewritesEveryColumnButTheCounts) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  CgInfo edited;  // the editor builds a new record: both counts 0
  edited.Id = info.Id;
  edited.Name = "无卡";
  edited.Type = 2;
  edited.Flg = 0;
  edited.Tpl = Encode({{"GoodsTpl", "固定文本"}, {"CardTpl", ""}});
  edited.Ext = Encode({{"WW", 0}, {"Web", 1}, {"Email", 1}, {"LimitNumber", 0}});
  ASSERT_FALSE(Categories()->Update(edited));
  // The counts belong to the recount: an editor's record never stores its own.
  CgInfo stored = edited;
  stored.StoreNum = info.StoreNum;
  stored.StoreTotalNum = info.StoreTotalNum;
  EXPECT_EQ(Row(info.Id), RowOf(stored));
  EXPECT_EQ(Categories()->GetById(info.Id), stored);
}

TEST_F(CategoryTest, UpdateOfACategoryWithoutARowReportsItAndCachesNothing) {
  CgInfo ghost = CardCategory("deleted meanwhile");
  ghost.Id = 42;
  SqlError err = Categories()->Update(ghost);
  // Update does not insert a missing row; it reports the missing row as an error, and the next two
  // checks show that neither the cache nor the table gains a record.
  EXPECT_TRUE(err.IsNoRow());
  EXPECT_EQ(Categories()->GetById(42), std::nullopt);
  EXPECT_TRUE(Row(42).empty());
}

TEST_F(CategoryTest, DelRemovesTheCategoryButLeavesItsItemsAndBindings) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  Exec(R"(INSERT INTO "items" ("cg_id", "data1", "data2", "data3", "send_order_id"))"
       R"( VALUES (?, 'n', 'p', '', ''))",
       {info.Id});
  // The item and the binding reference the category, so the test can show that Del leaves rows
  // that point at it.
  Exec(R"(INSERT INTO "c_g_bind" ("item_id", "cg_id") VALUES ('12345', ?))", {info.Id});
  ASSERT_FALSE(Categories()->Del(info.Id));
  EXPECT_EQ(Categories()->GetById(info.Id), std::nullopt);
  EXPECT_TRUE(Row(info.Id).empty());
  // Del does not cascade: the item row and the binding row stay, one each.
  EXPECT_EQ(Rows(R"(SELECT count(*) FROM "items")"), (Table{{SqlValue(int64_t{1})}}));
  EXPECT_EQ(Rows(R"(SELECT count(*) FROM "c_g_bind")"), (Table{{SqlValue(int64_t{1})}}));
}

TEST_F(CategoryTest, FailedWritesReturnTheErrorAndLeaveTheCacheAlone) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  // The triggers go in after the first Add, so the cache already holds info when every later write
  // is refused.
  RefuseWritesToCategory();
  const std::vector<CgInfo> before = Categories()->GetLst();

  CgInfo added = CardCategory("b");
  EXPECT_TRUE(Categories()->Add(added));
  // A refused Add leaves the Id as it was, 0.
  EXPECT_EQ(added.Id, 0);
  CgInfo edited = info;
  edited.Name = "edited";
  EXPECT_TRUE(Categories()->Update(edited));
  EXPECT_TRUE(Categories()->Del(info.Id));
  EXPECT_TRUE(Categories()->UpdateStoreNum(info.Id, 0, 0));

  // Four refused writes, and the cache still equals the list taken before them.
  EXPECT_EQ(Categories()->GetLst(), before);
  EXPECT_EQ(Row(info.Id), RowOf(info));
}

TEST_F(CategoryTest, RecountWritesOnlyTheCounts) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  // The seller's edit lands between the recount's start and its write.
  CgInfo edited = info;
  edited.Name = "seller's new name";
  edited.Tpl = Encode({{"GoodsTpl", "new"}, {"CardTpl", "{数据1}"}});
  edited.Flg = 0;
  ASSERT_FALSE(Categories()->Update(edited));
  // This runs after the edit, with counts 7 and 9; the expected record is the edit plus those
  // counts, so the recount must write only the two count columns.
  ASSERT_FALSE(Categories()->UpdateStoreNum(info.Id, 7, 9));

  CgInfo expected = edited;
  expected.StoreNum = 7;
  expected.StoreTotalNum = 9;
  EXPECT_EQ(Row(info.Id), RowOf(expected));
  EXPECT_EQ(Categories()->GetById(info.Id), expected);
}

TEST_F(CategoryTest, RecountOfAnUnknownCategoryChangesNothing) {
  // For an id with no category, the recount returns no error and creates no cache entry.
  EXPECT_FALSE(Categories()->UpdateStoreNum(99, 1, 1));
  EXPECT_EQ(Categories()->GetById(99), std::nullopt);
}

TEST_F(CategoryTest, RecountJoinsTheCallersTransaction) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  {
    DbHandle db;
    // The transaction is never committed, so leaving the scope rolls it back; the row keeps 3 and
    // 5, which shows that the recount ran inside this transaction rather than committing on its
    // own.
    DbWrite tx(*db);
    ASSERT_FALSE(Categories()->UpdateStoreNum(info.Id, 0, 5));
  }  // rolled back
  EXPECT_EQ(Row(info.Id), RowOf(info));
}

TEST_F(CategoryTest, InitLoadsTheTable) {
  // The row goes straight into the table, past Category.
  Exec(R"(INSERT INTO "category" ("id", "name", "type", "flg", "tpl", "store_num",)"
       R"( "store_total_num", "ext") VALUES (7, 'x', 2, 1, '{}', 0, 0, ''))");
  EXPECT_EQ(Categories()->GetById(7)->Name, "x");
  Exec(R"(UPDATE "category" SET "name" = 'y' WHERE "id" = 7)");
  // Init reads the table again, so the cache picks up the name that was changed behind its back.
  Categories()->Init();
  EXPECT_EQ(Categories()->GetById(7)->Name, "y");
}

TEST_F(CategoryTest, GetLstByJsonHoldsEveryField) {
  CgInfo info = CardCategory("a");
  ASSERT_FALSE(Categories()->Add(info));
  std::vector<JsonMap> list = Categories()->GetLstByJson();
  ASSERT_EQ(list.size(), 1u);
  const JsonMap& m = list[0];
  EXPECT_EQ(m.GetValInt64("id"), info.Id);
  EXPECT_EQ(m.GetValString("name"), "a");
  EXPECT_EQ(m.GetValInt64("type"), 1);
  EXPECT_EQ(m.GetValInt64("flg"), 1);
  EXPECT_EQ(m.GetValString("tpl"), info.Tpl);
  EXPECT_EQ(m.GetValInt64("store_num"), 3);
  EXPECT_EQ(m.GetValInt64("store_total_num"), 5);
  EXPECT_EQ(m.GetValString("ext"), info.Ext);
  // Eight keys, one per column of category, and no others.
  EXPECT_EQ(m.size(), 8u);
}

}  // namespace
