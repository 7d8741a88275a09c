// The binding dialog's save: the changes its check states make, and storing them for one
// category in one transaction that either commits whole or leaves table and memory as before.
#include "app/categories/CgBindChanges.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "store/GoodsCategoryMap.h"
#include "tests/fakes/StoreFixture.h"

namespace {

using Changes = std::vector<CgBindChange>;

// rows are (listing id, checked) pairs in the dialog's order. boundHere holds the listings bound
// to this category before the change, and expected holds the changes.
struct DiffCase {
  const char* name;
  std::vector<CgBindRow> rows;
  std::set<String> boundHere;
  Changes expected;
};

class BindDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(BindDiff, WritesOnlyWhatTheChecksChange) {
  EXPECT_EQ(CgBindChanges(GetParam().rows, GetParam().boundHere), GetParam().expected);
}

// NothingChanged: a checked bound row and an unchecked unbound row need no write. Unchecked: only
// the bound row now unchecked is removed. BoundButNotListed: a binding whose listing is not shown
// is left alone. InRowOrder: the changes follow row order, not id order. Twice listed: the last
// row for an id decides. Empty rows: no changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindDiff,
    testing::Values(
        DiffCase{"NothingChanged", {{"1", true}, {"2", false}}, {"1"}, {}},
        DiffCase{"Unchecked", {{"1", false}, {"2", true}}, {"1", "2"}, {{"1", false}}},
        DiffCase{"CheckedNew", {{"1", true}, {"2", true}}, {"1"}, {{"2", true}}},
        DiffCase{"BoundButNotListed", {{"1", false}}, {"9"}, {}},
        DiffCase{"InRowOrder",
                 {{"5", true}, {"3", false}, {"4", true}},
                 {"3"},
                 {{"5", true}, {"3", false}, {"4", true}}},
        DiffCase{"LastRowOfATwiceListedListingDecides",
                 {{"1", true}, {"2", false}, {"1", false}},
                 {},
                 {}},
        DiffCase{"LastRowChecked", {{"1", false}, {"1", true}}, {}, {{"1", true}}},
        DiffCase{"Empty", {}, {"1"}, {}}),
    [](const auto& info) { return info.param.name; });

class StoreBindTest : public StoreFixture {
 protected:
  // Writes the table only. The in-memory map sees the row only after Init.
  static void Bind(const std::string& itemId, int cgId) {
    Exec("INSERT INTO c_g_bind (item_id, cg_id) VALUES (?, ?)", {itemId, cgId});
  }
  // The table's bindings.
  static std::map<std::string, int64_t> Table() {
    std::map<std::string, int64_t> bound;
    for (const auto& row : Rows("SELECT item_id, cg_id FROM c_g_bind")) {
      bound[std::get<std::string>(row[0].Get())] = std::get<int64_t>(row[1].Get());
    }
    return bound;
  }
  // The bindings in memory, for the listings 1 to 6.
  static std::map<std::string, int64_t> Memory() {
    // Only ids 1 to 6 are looked at. GetCategoryIdByGoodsId gives 0 for an unbound listing, so
    // those are skipped.
    std::map<std::string, int64_t> bound;
    for (int k = 1; k <= 6; ++k) {
      const std::string itemId = std::to_string(k);
      const int32_t cgId = GetGoodsCatoryMapInstance()->GetCategoryIdByGoodsId(itemId);
      if (cgId != 0) bound[itemId] = cgId;
    }
    return bound;
  }
  // Listings 1 and 2 bound to category 3, listing 4 to category 8.
  static void ThreeBound() {
    Bind("1", 3);
    Bind("2", 3);
    Bind("4", 8);
    // Reloads the in-memory map from the table so that Memory starts out equal to Table.
    GetGoodsCatoryMapInstance()->Init();
  }
};

// For category 3: listing 2 is unbound, 4 moves from 8 to 3 and 5 is added. Table and memory both
// end as 1, 4 and 5 bound to 3.
TEST_F(StoreBindTest, ChangesAreStoredInTableAndMemory) {
  ThreeBound();

  ASSERT_TRUE(StoreCgBindChanges(3, {{"2", false}, {"4", true}, {"5", true}}));

  const std::map<std::string, int64_t> expected{{"1", 3}, {"4", 3}, {"5", 3}};
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(Memory(), expected);
}

// The insert of 5 fails after the removal of 2 and the move of 4. Everything is rolled back,
// including memory, and 6 is never stored.
TEST_F(StoreBindTest, ARefusedWriteStoresNothingAndMemoryFollowsTheTable) {
  ThreeBound();
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON c_g_bind WHEN NEW.item_id = '5' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  EXPECT_FALSE(StoreCgBindChanges(3, {{"2", false}, {"4", true}, {"5", true}, {"6", true}}));

  const std::map<std::string, int64_t> before{{"1", 3}, {"2", 3}, {"4", 8}};
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(Memory(), before);
}

// The insert of 5 comes first and succeeds, then the removal of 2 fails. The insert is undone as
// well.
TEST_F(StoreBindTest, ARefusedRemovalStoresNothing) {
  ThreeBound();
  Exec("CREATE TRIGGER refuse BEFORE DELETE ON c_g_bind WHEN OLD.item_id = '2' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  EXPECT_FALSE(StoreCgBindChanges(3, {{"5", true}, {"2", false}}));

  const std::map<std::string, int64_t> before{{"1", 3}, {"2", 3}, {"4", 8}};
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(Memory(), before);
}

// An empty change list succeeds and writes nothing.
TEST_F(StoreBindTest, NoChangesIsASuccess) {
  EXPECT_TRUE(StoreCgBindChanges(3, {}));
  EXPECT_TRUE(Table().empty());
}

}  // namespace
