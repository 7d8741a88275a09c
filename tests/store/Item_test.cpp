// The card-item store over a real database file: paging, the selection of unsent items, the
// stock recounts after every write, the low-stock notice, the all-or-nothing import, deletion
// by bound ids and the once-only marking of an item as sent.
#include "store/Item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/Notice.h"
#include "store/Category.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/StoreFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds an unsaved item. Data2 is derived from Data1 so both columns can be checked, and an empty
// SendOrderId leaves the item unsent.
ItemInfo NewItem(int32_t cgId, const std::string& data1, const std::string& sendOrderId = "") {
  ItemInfo item;
  item.CgId = cgId;
  item.Data1 = data1;
  item.Data2 = data1 + "-pw";
  item.SendOrderId = sendOrderId;
  return item;
}

std::vector<int32_t> Ids(const std::vector<ItemInfo>& items) {
  std::vector<int32_t> ids;
  for (const ItemInfo& item : items) ids.push_back(item.Id);
  return ids;
}

// Inclusive at both ends: Range(1, 13) gives the 13 ids 1 through 13, and first > last gives an
// empty vector.
std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> ids;
  for (int32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// Holds unsent first and total second, compared as a pair. PrintTo lets a failing check print it
// as, for example, "8 of 10".
struct Counts {
  int64_t unsent;
  int64_t total;
  bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) { *os << c.unsent << " of " << c.total; }

class ItemTest : public StoreFixture {
 protected:
  // The seller notice as the program's start-up puts it in force.
  void SetUp() override {
    StoreFixture::SetUp();
    // The hook is set before any item write in the test, and TearDown resets it to null so no
    // later test inherits it.
    SetLowStockReport(&LowStockNotice());
  }
  void TearDown() override {
    SetLowStockReport(nullptr);
    StoreFixture::TearDown();
  }

  int32_t AddCategory(const std::string& name) { return AddCardCategory(name); }

  // Adds n items to the category, `sent` of them (the first ones) already delivered.
  void AddItems(int32_t cgId, int n, int sent = 0) {
    std::vector<ItemInfo> items;
    for (int i = 0; i < n; ++i) {
      // The first `sent` items get the delivered marker. With AddItems(cg, 5, 1), card0 is
      // delivered and four are unsent.
      items.push_back(
          NewItem(cgId, "card" + std::to_string(i), i < sent ? "已发货：订单号：1" : ""));
    }
    // The tests work out their id ranges from ids being handed out 1 upward in the order items are
    // added, across calls too.
    ASSERT_FALSE(store_.AddMore(items));
  }

  // The stock counts as the category's row holds them.
  static Counts TableCounts(int32_t cgId) {
    auto rows = Rows("SELECT store_num, store_total_num FROM category WHERE id = ?", {cgId});
    // Any row count other than one gives -1, -1, so the check fails visibly instead of reading an
    // absent row.
    if (rows.size() != 1) return {-1, -1};
    return {std::get<int64_t>(rows[0][0].Get()), std::get<int64_t>(rows[0][1].Get())};
  }

  // Reads the counts the category store holds, to compare with the table after each write; the two
  // must agree.
  static Counts CachedCounts(int32_t cgId) {
    auto info = GetCategoryInstance()->GetById(cgId);
    if (!info) return {-1, -1};
    return {info->StoreNum, info->StoreTotalNum};
  }

  static int64_t ItemRows() {
    return std::get<int64_t>(Rows("SELECT COUNT(*) FROM items")[0][0].Get());
  }

  // Marks the category's next n unsent items as sent to an order, as a delivery does.
  SqlError Deliver(int32_t cgId, int n, bool noticeEnable) {
    // Each item is a copy changed locally before MarkSent writes it. The first error stops the
    // loop and is returned.
    for (ItemInfo item : store_.GetEnableItemByCgId(cgId, n)) {
      item.SendOrderId = "已发货：订单号：900";
      if (SqlError err = store_.MarkSent(item, noticeEnable)) return err;
    }
    return SqlError();
  }

  static std::vector<std::string> QueuedNotices() {
    std::vector<std::string> texts;
    for (const MsgQueueNode& node : GetMsgQueueInstance().GetList(1)) texts.push_back(node.Msg);
    return texts;
  }

  static void EnableEmailNotices() {
    // Turns on email notices and sets the recipient that NoticesOnlyBelowTheThreshold checks on
    // every queued node.
    GetSystemConfigInstance()->Set("notice_type_email", "1");
    GetSystemConfigInstance()->Set("notice_mailto", "seller@example.com");
  }

  Item store_;
};

// Category A holds the items 1 to 27; category B's items come after them.
class ItemPagingTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    a_ = AddCategory("A");
    b_ = AddCategory("B");
    // A is filled first, so its items take ids 1 to 27 and B's four take 28 to 31.
    AddItems(a_, 27);
    AddItems(b_, 4);
  }
  int32_t a_ = 0;
  int32_t b_ = 0;
};

TEST_F(ItemPagingTest, GivesEachPageAndClampsPagesOutsideTheRange) {
  // 27 items at 13 per page need 3 pages: 13, 13 and 1.
  EXPECT_EQ(store_.GetMaxPage(a_, 13), 3);
  struct Case {
    int32_t page;
    int32_t pageCount;
    std::vector<int32_t> ids;
  };
  // Pages past the last give the last page (4 and 99 give item 27), and pages below 1 give the
  // first. A page count of 3 gives the same pages as -1.
  const Case cases[] = {
      {1, -1, Range(1, 13)},  {2, -1, Range(14, 26)}, {3, -1, {27}},
      {4, -1, {27}},          {99, -1, {27}},         {0, -1, Range(1, 13)},
      {-5, -1, Range(1, 13)}, {2, 3, Range(14, 26)},  {3, 3, {27}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Ids(store_.GetLst(a_, c.page, 13, c.pageCount)), ElementsAreArray(c.ids))
        << "page " << c.page << ", page count " << c.pageCount;
  }
}

TEST_F(ItemPagingTest, ReadsEveryField) {
  const std::vector<ItemInfo> page = store_.GetLst(b_, 1, 13, -1);
  ASSERT_EQ(page.size(), 4u);
  // B's first item has id 28 because A's 27 came before it. Data3 was never set and reads back
  // empty.
  EXPECT_EQ(page[0].Id, 28);
  EXPECT_EQ(page[0].CgId, b_);
  EXPECT_EQ(page[0].Data1, "card0");
  EXPECT_EQ(page[0].Data2, "card0-pw");
  EXPECT_EQ(page[0].Data3, "");
  EXPECT_EQ(page[0].SendOrderId, "");
}

TEST_F(ItemPagingTest, EmptyCategoryAndPageSizesBelowOneGiveNothing) {
  const int32_t empty = AddCategory("empty");
  // An empty category has 0 pages and yields nothing even for page 3. Page sizes 0 and -1 likewise
  // give 0 pages and empty lists.
  EXPECT_EQ(store_.GetMaxPage(empty, 13), 0);
  EXPECT_THAT(store_.GetLst(empty, 1, 13, -1), IsEmpty());
  EXPECT_THAT(store_.GetLst(empty, 3, 13, 0), IsEmpty());
  for (int32_t size : {0, -1}) {
    EXPECT_EQ(store_.GetMaxPage(a_, size), 0) << size;
    EXPECT_THAT(store_.GetLst(a_, 1, size, -1), IsEmpty()) << size;
  }
}

TEST_F(ItemTest, GetEnableItemByCgIdGivesUnsentItemsOldestFirst) {
  const int32_t cg = AddCategory("点卡");
  const int32_t other = AddCategory("other");
  AddItems(other, 2);           // ids 1, 2
  AddItems(cg, 2, /*sent=*/2);  // ids 3, 4: delivered
  AddItems(cg, 3);              // ids 5, 6, 7
  struct Case {
    int32_t n;
    std::vector<int32_t> ids;
  };
  // Items 1 and 2 belong to another category and 3 and 4 are delivered, so only 5, 6 and 7
  // qualify, lowest id first. Asking for 5 gives all three; 0 or -1 give none.
  const Case cases[] = {{1, {5}}, {2, {5, 6}}, {3, {5, 6, 7}}, {5, {5, 6, 7}}, {0, {}}, {-1, {}}};
  for (const Case& c : cases) {
    EXPECT_THAT(Ids(store_.GetEnableItemByCgId(cg, c.n)), ElementsAreArray(c.ids)) << c.n;
  }
  EXPECT_THAT(store_.GetEnableItemByCgId(AddCategory("none"), 5), IsEmpty());
}

TEST_F(ItemTest, GetByIdGivesTheItemOrNone) {
  const int32_t cg = AddCategory("点卡");
  ItemInfo item = NewItem(cg, "x");
  item.Data3 = "third";
  ASSERT_FALSE(store_.AddOne(item));
  // AddOne writes the new id back into the item passed in; the store starts empty here, so that id
  // is 1.
  ASSERT_EQ(item.Id, 1);
  const std::optional<ItemInfo> read = store_.GetById(1);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Data1, "x");
  EXPECT_EQ(read->Data3, "third");
  // An id with no row gives an empty optional rather than an error.
  EXPECT_FALSE(store_.GetById(2));
}

TEST_F(ItemTest, EveryWriteRecountsItsCategory) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 10);
  // Delivering 2 of 10 gives 8 of 10, in the table and in the cached counts alike.
  EXPECT_EQ(TableCounts(cg), (Counts{10, 10}));
  ASSERT_FALSE(Deliver(cg, 2, false));
  EXPECT_EQ(TableCounts(cg), (Counts{8, 10}));
  EXPECT_EQ(CachedCounts(cg), (Counts{8, 10}));

  ItemInfo one = NewItem(cg, "new");
  ASSERT_FALSE(store_.AddOne(one));
  EXPECT_EQ(TableCounts(cg), (Counts{9, 11}));

  one.SendOrderId = "已发货：订单号：5";
  // Update with a sent marker, the previous mark being empty, takes the item out of stock: 9 of 11
  // becomes 8 of 11.
  ASSERT_FALSE(store_.Update(one, ""));
  EXPECT_EQ(TableCounts(cg), (Counts{8, 11}));

  // Deleting the now-sent item lowers only the total, giving 8 of 10.
  ASSERT_FALSE(store_.DelOne(one.Id));
  EXPECT_EQ(TableCounts(cg), (Counts{8, 10}));
  EXPECT_FALSE(store_.DelOne(one.Id)) << "an id without a row is no failure";
}

TEST_F(ItemTest, UpdateMovingAnItemRecountsBothCategories) {
  const int32_t from = AddCategory("from");
  const int32_t to = AddCategory("to");
  AddItems(from, 3);
  AddItems(to, 1);
  ItemInfo moved = *store_.GetById(1);
  moved.CgId = to;
  moved.Data1 = "edited";
  // Moving item 1 from a category of 3 to one of 1 leaves 2 and 2, so both categories are
  // recounted, not just the new one.
  ASSERT_FALSE(store_.Update(moved, moved.SendOrderId));
  EXPECT_EQ(TableCounts(from), (Counts{2, 2}));
  EXPECT_EQ(TableCounts(to), (Counts{2, 2}));
  EXPECT_EQ(store_.GetById(1)->Data1, "edited");
}

TEST_F(ItemTest, UpdateOfAMissingItemFails) {
  const int32_t cg = AddCategory("点卡");
  ItemInfo ghost = NewItem(cg, "ghost");
  ghost.Id = 42;
  // Id 42 has no row, so Update reports an error and creates nothing.
  const SqlError err = store_.Update(ghost, "");
  EXPECT_TRUE(err);
  EXPECT_EQ(ItemRows(), 0);
}

TEST_F(ItemTest, MarkSentChangesOnlyAnUnsentItemOnce) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 3);
  ItemInfo first = store_.GetEnableItemByCgId(cg, 1)[0];
  ItemInfo stale = first;  // a second copy, as another reader would hold it
  first.SendOrderId = "已发货：订单号：111";
  ASSERT_FALSE(store_.MarkSent(first, false));

  // The stale copy still looks unsent, yet MarkSent refuses it because the row already holds a
  // marker. The first marker stays, and counts stay at 2 of 3.
  stale.SendOrderId = "已发货：订单号：222";
  EXPECT_TRUE(store_.MarkSent(stale, false)) << "an item already sent must not be sold again";
  EXPECT_EQ(store_.GetById(first.Id)->SendOrderId, "已发货：订单号：111");
  EXPECT_EQ(TableCounts(cg), (Counts{2, 3}));

  ItemInfo missing = stale;
  missing.Id = 99;
  // An id with no row also fails, as does the marker left empty below. The unsent count stays at
  // 2.
  EXPECT_TRUE(store_.MarkSent(missing, false));
  ItemInfo unmarked = store_.GetEnableItemByCgId(cg, 1)[0];
  EXPECT_TRUE(store_.MarkSent(unmarked, false)) << "an empty marker marks nothing";
  EXPECT_EQ(TableCounts(cg), (Counts{2, 3}));
}

TEST_F(ItemTest, MarkSentInsideARolledBackDeliveryLeavesTheItemUnsent) {
  EnableEmailNotices();
  GetSystemConfigInstance()->Set("notice_store_num", "10");
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 3);
  {
    DbHandle db;
    // The delivery runs inside a write transaction that is never committed, so leaving the scope
    // rolls it back.
    DbWrite delivery(*db);
    ASSERT_FALSE(Deliver(cg, 1, true));
    // With a threshold of 10, sending 1 of 3 leaves 2, which is below 10. One notice is queued
    // inside the same transaction.
    EXPECT_THAT(QueuedNotices(), ElementsAre("点卡的库存量已经不足10件，当前为2件。"));
  }  // rolled back
  // After the rollback all three items are unsent again, with counts back at 3 of 3.
  EXPECT_THAT(Ids(store_.GetEnableItemByCgId(cg, 5)), ElementsAre(1, 2, 3));
  EXPECT_EQ(TableCounts(cg), (Counts{3, 3}));
  EXPECT_THAT(QueuedNotices(), IsEmpty()) << "the notice went with the delivery's transaction";
}

// `threshold` goes into notice_store_num. `unsent` items are added, then `delivered` of them are
// marked sent one by one, passing noticeEnable.
struct LowStockCase {
  const char* threshold;
  int unsent;
  int delivered;
  bool noticeEnable;
  std::vector<std::string> notices;
};

class ItemLowStockTest : public ItemTest, public ::testing::WithParamInterface<LowStockCase> {};

TEST_P(ItemLowStockTest, NoticesOnlyBelowTheThreshold) {
  const LowStockCase& c = GetParam();
  EnableEmailNotices();
  GetSystemConfigInstance()->Set("notice_store_num", c.threshold);
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, c.unsent);
  ASSERT_FALSE(Deliver(cg, c.delivered, c.noticeEnable));
  EXPECT_THAT(QueuedNotices(), ElementsAreArray(c.notices));
  for (const MsgQueueNode& node : GetMsgQueueInstance().GetList(1)) {
    EXPECT_EQ(node.To, "seller@example.com");
  }
}

// Eleven items with 2 delivered pass through 10, then 9, so only the second delivery notices. Ten
// items pass through 9 and 8, giving two notices. An empty or non-numeric threshold, or
// noticeEnable false, queues nothing.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, ItemLowStockTest,
    ::testing::Values(LowStockCase{"10", 11, 2, true, {"点卡的库存量已经不足10件，当前为9件。"}},
                      LowStockCase{"10",
                                   10,
                                   2,
                                   true,
                                   {"点卡的库存量已经不足10件，当前为9件。",
                                    "点卡的库存量已经不足10件，当前为8件。"}},
                      LowStockCase{"", 3, 1, true, {}}, LowStockCase{"abc", 3, 1, true, {}},
                      LowStockCase{"10", 3, 1, false, {}}));

TEST_F(ItemTest, EditorWritesNeverNotice) {
  EnableEmailNotices();
  GetSystemConfigInstance()->Set("notice_store_num", "10");
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 2);
  ItemInfo item = *store_.GetById(1);
  item.SendOrderId = "已发货：订单号：3";
  ASSERT_FALSE(store_.Update(item, ""));
  ItemInfo added = NewItem(cg, "more");
  ASSERT_FALSE(store_.AddOne(added));
  ASSERT_FALSE(store_.DelMore({2}));
  // Update, AddOne and DelMore leave 1 of 2 unsent, below the threshold, yet none of them queues a
  // notice.
  EXPECT_EQ(TableCounts(cg), (Counts{1, 2}));
  EXPECT_THAT(QueuedNotices(), IsEmpty());
}

TEST_F(ItemTest, ImportWhoseFiftiethRowFailsStoresNothing) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 5, /*sent=*/1);
  Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.data1 = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<ItemInfo> batch;
  for (int i = 1; i <= 100; ++i) batch.push_back(NewItem(cg, i == 50 ? "bad" : "ok"));

  // Only row 50 of 100 is refused, yet AddMore reports the engine's error and none of the 49 rows
  // before it remains: still 5 rows, 4 of 5.
  const SqlError err = store_.AddMore(batch);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "constraint failed");
  EXPECT_EQ(ItemRows(), 5);
  EXPECT_EQ(TableCounts(cg), (Counts{4, 5}));

  ItemInfo bad = NewItem(cg, "bad");
  // The same refused row through AddOne also fails.
  EXPECT_TRUE(store_.AddOne(bad));
  EXPECT_EQ(bad.Id, 0) << "a failed insert fills in no id";
}

TEST_F(ItemTest, ImportRecountsEveryCategoryItTouched) {
  const int32_t a = AddCategory("A");
  const int32_t b = AddCategory("B");
  // Each category in the batch is recounted. A gets two items, one sent, so 1 of 2; B gets 1 of 1.
  // An empty batch is no error.
  ASSERT_FALSE(
      store_.AddMore({NewItem(a, "1"), NewItem(b, "2"), NewItem(a, "3", "已发货：订单号：7")}));
  EXPECT_EQ(TableCounts(a), (Counts{1, 2}));
  EXPECT_EQ(TableCounts(b), (Counts{1, 1}));
  EXPECT_FALSE(store_.AddMore({}));
}

TEST_F(ItemTest, DelMoreAcrossTwoCategoriesRecountsBoth) {
  const int32_t a = AddCategory("A");
  const int32_t b = AddCategory("B");
  AddItems(a, 3);  // 1, 2, 3
  AddItems(b, 2);  // 4, 5
  EXPECT_FALSE(store_.DelMore({}));
  EXPECT_EQ(ItemRows(), 5);
  // Id 77 has no row and is passed over. Item 5 is in B and items 1 and 2 are in A, so each
  // category is recounted to 1 of 1.
  ASSERT_FALSE(store_.DelMore({5, 1, 2, 77}));
  EXPECT_EQ(TableCounts(a), (Counts{1, 1}));
  EXPECT_EQ(TableCounts(b), (Counts{1, 1}));
  // The string form takes comma-separated decimal ids, here the last item of each category.
  ASSERT_FALSE(store_.DelMoreByString("3,4"));
  EXPECT_EQ(ItemRows(), 0);
  EXPECT_EQ(TableCounts(a), (Counts{0, 0}));
  EXPECT_EQ(TableCounts(b), (Counts{0, 0}));
}

TEST_F(ItemTest, DelMoreOfManyIdsDeletesThemAll) {
  const int32_t cg = AddCategory("A");
  AddItems(cg, 1200);
  // All 1100 ids in one call are deleted. The 100 left are ids 1101 to 1200, all unsent.
  ASSERT_FALSE(store_.DelMore(Range(1, 1100)));
  EXPECT_EQ(TableCounts(cg), (Counts{100, 100}));
}

TEST_F(ItemTest, DelMoreByStringRefusesAnythingButDecimalIds) {
  const int32_t cg = AddCategory("A");
  AddItems(cg, 3);
  // Each string is refused as a whole, leaving every row in place. These include an empty part,
  // spaces, hex, a trailing comma, other text and an id too large for 32 bits.
  for (const char* text : {"", "1,,2", "1;DELETE FROM items", "1) OR (1=1", "abc", " 1", "1 ",
                           "0x1", "99999999999", "1,"}) {
    EXPECT_TRUE(store_.DelMoreByString(text)) << text;
  }
  EXPECT_EQ(ItemRows(), 3);
  EXPECT_EQ(TableCounts(cg), (Counts{3, 3}));
}

TEST_F(ItemTest, GetValueByLstResultMapsEveryColumn) {
  ItemInfo item = NewItem(3, "d1", "已发货：订单号：8");
  item.Id = 7;
  item.Data3 = "d3";
  const std::vector<JsonMap> maps = store_.GetValueByLstResult({item});
  ASSERT_EQ(maps.size(), 1u);
  const JsonEncoded json = maps[0].JsonEncode();
  // The expected text lists the keys in alphabetical order, with numbers unquoted and text quoted.
  EXPECT_EQ(json.Json, R"({"cg_id":3,"data1":"d1","data2":"d1-pw","data3":"d3","id":7,)"
                       R"("send_order_id":"已发货：订单号：8"})");
}

// An editor's save against what happened to the item since the editor loaded it: a delivery
// that marked it meanwhile always wins, and only a mark the editor had loaded can be cleared.
struct EditCase {
  const char* name;
  bool markedBeforeLoad;  // the editor loaded a delivered item
  bool markedAfterLoad;   // a delivery marked it while the editor was open
  const char* typedMark;  // the order field as saved
  // Whether Update reports success.
  bool saved;
  // The marker item 1 holds after the save.
  const char* storedMark;
  Counts counts;  // of the category's 2 items after the save
};

class ItemEditTest : public ItemTest, public testing::WithParamInterface<EditCase> {};

TEST_P(ItemEditTest, SavesOnlyOverTheMarkTheEditorLoaded) {
  const EditCase& c = GetParam();
  const int32_t cg = AddCategory("点卡");
  // Item 1 is the one loaded and edited; with markedBeforeLoad it is the delivered one of the two.
  AddItems(cg, 2, c.markedBeforeLoad ? 1 : 0);
  const ItemInfo loaded = *store_.GetById(1);
  if (c.markedAfterLoad) {
    ItemInfo sold = loaded;
    sold.SendOrderId = "已发货：订单号：77";
    ASSERT_FALSE(store_.MarkSent(sold, false));
  }
  ItemInfo edited = loaded;
  edited.Data1 = "edited";
  edited.SendOrderId = c.typedMark;

  // The mark the editor loaded goes in as the second argument, so Update can tell whether the row
  // changed since it was loaded.
  const SqlError err = store_.Update(edited, loaded.SendOrderId);

  EXPECT_EQ(!err, c.saved) << err.Message();
  if (!c.saved) {
    // A refused save carries the text ItemSentMeanwhileText gives for item 1.
    EXPECT_EQ(err.Message(), ItemSentMeanwhileText(1));
  }
  const ItemInfo stored = *store_.GetById(1);
  EXPECT_EQ(stored.SendOrderId, c.storedMark);
  EXPECT_EQ(stored.Data1, c.saved ? "edited" : "card0");
  EXPECT_EQ(TableCounts(cg), c.counts);
  EXPECT_EQ(CachedCounts(cg), c.counts);
}

// Marked 77 after loading, a save without that mark or with mark 5 is refused, leaving 77 and 1 of
// 2. An item loaded as delivered and saved with its mark cleared goes back to 2 of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemEditTest,
    testing::Values(EditCase{"StaleCopySavedAfterTheDeliveryMarkedIt", false, true, "", false,
                             "已发货：订单号：77", Counts{1, 2}},
                    EditCase{"StaleCopyWithAMarkOfItsOwn", false, true, "已发货：订单号：5", false,
                             "已发货：订单号：77", Counts{1, 2}},
                    EditCase{"DeliberateClearReturnsItToStock", true, false, "", true, "",
                             Counts{2, 2}},
                    EditCase{"UnsentItemEdited", false, false, "", true, "", Counts{2, 2}},
                    EditCase{"DeliveredItemEditedKeepingItsMark", true, false, "已发货：订单号：1",
                             true, "已发货：订单号：1", Counts{1, 2}}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {
// A recount that fails is the failure of the write that made it: the write is rolled back and
// reported, never traced and passed over (inside a delivery the engine may have ended the
// transaction, and a mark reported as made would then be gone).
TEST_F(ItemTest, AFailedRecountFailsTheWrite) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 2);
  // The trigger refuses every update of a category row, so each recount fails.
  Exec("CREATE TRIGGER refuse BEFORE UPDATE ON category BEGIN SELECT RAISE(ABORT, 'no'); END");
  ItemInfo item = store_.GetEnableItemByCgId(cg, 1).at(0);
  item.SendOrderId = "已发货：订单号：900";
  EXPECT_TRUE(store_.MarkSent(item, false));
  EXPECT_EQ(store_.GetEnableItemByCgId(cg, 2).size(), 2u);
  ItemInfo added = NewItem(cg, "new", "");
  EXPECT_TRUE(store_.AddOne(added));
  EXPECT_TRUE(store_.DelMore({item.Id}));
  // MarkSent, AddOne and DelMore all reported errors. The two items, their marks and the 2 of 2
  // counts are as they were before.
  EXPECT_EQ(ItemRows(), 2);
  EXPECT_EQ(TableCounts(cg), (Counts{2, 2}));
}
}  // namespace
