// Listing bindings: the map against the table for binding and unbinding, failed writes, and
// the binding dialog's pattern of many bindings inside one transaction of its own.
#include "store/GoodsCategoryMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "store/Category.h"
#include "tests/fakes/StoreFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Table = std::vector<std::vector<SqlValue>>;

class GoodsCategoryMapTest : public StoreFixture {
 protected:
  // Every test goes through this shared instance, so the map being checked is the one any other
  // caller in the process would also see.
  static GoodsCategoryMap* Binds() { return GetGoodsCatoryMapInstance(); }

  // The table's bindings as (listing, category) rows by listing.
  static Table Stored() {
    return Rows(R"(SELECT "item_id", "cg_id" FROM "c_g_bind" ORDER BY "item_id")");
  }
  // The same, read on another thread: outside any transaction this thread holds open.
  static Table StoredElsewhere() {
    Table rows;
    // The read runs on a new thread and is joined before returning, so the thread ends before rows
    // is returned. Being on another thread, it sees the table as committed and not the writes
    // still pending in this thread's transaction.
    std::thread([&rows] { rows = Stored(); }).join();
    return rows;
  }
  // Builds one expected row in Stored's column order: the listing id as text and the category id
  // as a 64-bit integer, the types the table gives back.
  static std::vector<SqlValue> Bind(const char* itemId, int64_t cgId) {
    return {SqlValue(std::string(itemId)), SqlValue(cgId)};
  }
  // Installs a trigger that aborts every INSERT or DELETE, depending on the event passed, on
  // c_g_bind. The next write of that kind then fails inside the engine. The trigger's name carries
  // the event, so it can be dropped by the same name afterwards.
  static void Refuse(const char* event) {
    Exec(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
         R"( ON "c_g_bind" BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  }
};

// Binding the same listing twice leaves one row holding the later category, in both the map and
// the table, not two rows.
TEST_F(GoodsCategoryMapTest, AddBindReplacesAnEarlierBinding) {
  ASSERT_FALSE(Binds()->AddBind("12345", 2));
  ASSERT_FALSE(Binds()->AddBind("12345", 3));
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("12345"), 3);
  EXPECT_EQ(Stored(), (Table{Bind("12345", 3)}));
}

TEST_F(GoodsCategoryMapTest, RemoveBindFollowsTheGivenCategory) {
  struct Case {
    int32_t given;
    bool removed;
  };
  // Each case first rebinds 12345 to 3, so no case depends on the one before. Given 2, a different
  // category, the binding stays; given 3, 0 or -1, it is removed. Either way RemoveBind reports no
  // error.
  for (const Case c : {Case{2, false}, Case{3, true}, Case{0, true}, Case{-1, true}}) {
    ASSERT_FALSE(Binds()->AddBind("12345", 3));
    ASSERT_FALSE(Binds()->RemoveBind("12345", c.given));
    EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("12345"), c.removed ? 0 : 3) << c.given;
    EXPECT_EQ(Stored(), c.removed ? Table{} : Table{Bind("12345", 3)}) << c.given;
  }
}

TEST_F(GoodsCategoryMapTest, RemoveBindOfAnUnboundListingTouchesNoTable) {
  Binds();                           // loaded first
  Exec(R"(DROP TABLE "c_g_bind")");  // any statement on it would fail now
  // With the table gone, RemoveBind can only succeed for a listing the map does not hold if it
  // settles that case from memory alone.
  EXPECT_FALSE(Binds()->RemoveBind("777", 0));
}

TEST_F(GoodsCategoryMapTest, ListsTheListingsOfOneCategory) {
  ASSERT_FALSE(Binds()->AddBind("1", 5));
  ASSERT_FALSE(Binds()->AddBind("2", 6));
  ASSERT_FALSE(Binds()->AddBind("3", 5));
  // The listing order is not relied on, hence UnorderedElementsAre. A category with no listings
  // gives an empty list, and an unbound listing maps to 0.
  EXPECT_THAT(Binds()->GetItemIdLstByCgId(5), UnorderedElementsAre("1", "3"));
  EXPECT_THAT(Binds()->GetItemIdLstByCgId(7), ElementsAre());
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("4"), 0);
}

TEST_F(GoodsCategoryMapTest, BindingOutlivesItsDeletedCategory) {
  CgInfo info;
  info.Name = "c";
  ASSERT_FALSE(GetCategoryInstance()->Add(info));
  ASSERT_FALSE(Binds()->AddBind("12345", info.Id));
  // Deleting the category leaves the binding in place: the map still answers with the id of a
  // category that no longer exists.
  ASSERT_FALSE(GetCategoryInstance()->Del(info.Id));
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("12345"), info.Id);
}

TEST_F(GoodsCategoryMapTest, InitLoadsTheTable) {
  // The row goes straight into the table without AddBind. The lookup finding it shows the map is
  // filled from the table.
  Exec(R"(INSERT INTO "c_g_bind" ("item_id", "cg_id") VALUES ('9', 4))");
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("9"), 4);
}

TEST_F(GoodsCategoryMapTest, FailedWritesAreReportedAndChangeNeitherMapNorTable) {
  ASSERT_FALSE(Binds()->AddBind("12345", 2));
  struct Case {
    const char* refused;
    std::function<SqlError()> write;
  };
  // Both DELETE cases fail, and the AddBind one shows that rebinding a listing deletes its earlier
  // row. Refusing DELETE therefore makes AddBind fail as well.
  const Case cases[] = {
      {"INSERT", [] { return Binds()->AddBind("12345", 3); }},
      {"DELETE", [] { return Binds()->AddBind("12345", 3); }},
      {"DELETE", [] { return Binds()->RemoveBind("12345", 0); }},
  };
  for (const Case& c : cases) {
    Refuse(c.refused);
    SqlError err = c.write();
    EXPECT_TRUE(err) << c.refused;
    // After each refused write the map must still answer 2 and the table still hold (12345, 2):
    // memory and table are left unchanged alike.
    EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("12345"), 2) << c.refused;
    EXPECT_EQ(Stored(), (Table{Bind("12345", 2)})) << c.refused;
    // Dropping this case's trigger keeps refusals from piling up across cases.
    Exec(std::string("DROP TRIGGER refuse_") + c.refused);
  }
}

TEST_F(GoodsCategoryMapTest, BindingsInsideOneTransactionCommitTogether) {
  ASSERT_FALSE(Binds()->AddBind("old", 1));
  DbHandle db;
  // While this write transaction is held open on the thread, each AddBind and RemoveBind below
  // joins it instead of committing on its own.
  DbWrite tx(*db);
  ASSERT_FALSE(Binds()->AddBind("1", 5));
  ASSERT_FALSE(Binds()->AddBind("2", 5));
  // A non-matching category leaves the old binding, as in RemoveBindFollowsTheGivenCategory; the
  // next call, with category 1, removes it.
  ASSERT_FALSE(Binds()->RemoveBind("old", 5 /* not its category */));
  ASSERT_FALSE(Binds()->RemoveBind("old", 1));
  EXPECT_EQ(StoredElsewhere(), (Table{Bind("old", 1)}));  // nothing committed yet
  ASSERT_FALSE(tx.Commit());
  EXPECT_EQ(Stored(), (Table{Bind("1", 5), Bind("2", 5)}));
}

TEST_F(GoodsCategoryMapTest, AFailedBindingRollsTheWholeSaveBackAndTheMapFollows) {
  ASSERT_FALSE(Binds()->AddBind("old", 1));
  // Only the insert of listing 2 is refused. The removal of old and the binding of 1 succeed
  // first, and the third call fails partway through the save.
  Exec(R"(CREATE TRIGGER refuse_second BEFORE INSERT ON "c_g_bind" WHEN NEW."item_id" = '2')"
       R"( BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  {
    DbHandle db;
    DbWrite tx(*db);
    ASSERT_FALSE(Binds()->RemoveBind("old", 0));
    ASSERT_FALSE(Binds()->AddBind("1", 5));
    EXPECT_TRUE(Binds()->AddBind("2", 5));
    // The save's transaction is over: what follows can no longer be half-stored with it.
    EXPECT_TRUE(tx->Exec(R"(DELETE FROM "c_g_bind")").second);
    EXPECT_TRUE(tx.Commit());
  }
  // Afterwards table and map both hold only (old, 1). The removal and the binding made before the
  // failure were undone in memory as well as in the table.
  EXPECT_EQ(Stored(), (Table{Bind("old", 1)}));
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("old"), 1);
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("1"), 0);
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("2"), 0);
}

TEST_F(GoodsCategoryMapTest, ACallerThatRollsBackReloadsTheMap) {
  {
    DbHandle db;
    DbWrite tx(*db);
    ASSERT_FALSE(Binds()->AddBind("1", 5));
  }  // the caller gives up: rolled back
  // After the rollback the caller reloads the map with Init; map and table then both lack listing
  // 1.
  Binds()->Init();
  EXPECT_EQ(Binds()->GetCategoryIdByGoodsId("1"), 0);
  EXPECT_EQ(Stored(), Table{});
}

}  // namespace
