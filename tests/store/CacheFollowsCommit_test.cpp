// The in-memory copies (category cache with its stock counts, listing bindings) against their
// tables when the transaction that changed them does not commit: rolled back by its caller, or
// with a commit that fails (another connection still reading holds the file past the busy
// timeout). Also the transaction's own hooks, which those copies rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Category.h"
#include "store/GoodsCategoryMap.h"
#include "store/Item.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/sqldriver/RawDb.h"

namespace {

enum class Ending { Commit, Rollback, FailedCommit };

struct EndingCase {
  const char* name;
  Ending ending;
};

class CacheFollowsCommit : public StoreFixture, public testing::WithParamInterface<EndingCase> {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    CgInfo info;
    info.Name = "点卡";
    info.Type = 1;
    info.Flg = 1;
    ASSERT_FALSE(GetCategoryInstance()->Add(info));
    cg_ = info.Id;
    std::vector<ItemInfo> items(3);
    for (ItemInfo& item : items) item.CgId = cg_;
    ASSERT_FALSE(GetItemInstance().AddMore(items));
    ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind("3001", cg_));
  }

  // What the tables hold and what the copies hold: counts, then the two listings' bindings.
  std::vector<int64_t> TableState() const {
    const auto counts =
        Rows("SELECT store_num, store_total_num FROM category WHERE id = ?", {cg_})[0];
    std::vector<int64_t> state{std::get<int64_t>(counts[0].Get()),
                               std::get<int64_t>(counts[1].Get())};
    for (const char* listing : {"3001", "3002"}) {
      const auto rows = Rows("SELECT cg_id FROM c_g_bind WHERE item_id = ?", {listing});
      state.push_back(rows.empty() ? 0 : std::get<int64_t>(rows[0][0].Get()));
    }
    return state;
  }

  std::vector<int64_t> CopyState() const {
    const CgInfo info = *GetCategoryInstance()->GetById(cg_);
    GoodsCategoryMap* bindings = GetGoodsCatoryMapInstance();
    return {info.StoreNum, info.StoreTotalNum, bindings->GetCategoryIdByGoodsId("3001"),
            bindings->GetCategoryIdByGoodsId("3002")};
  }

  int32_t cg_ = 0;
};

TEST_P(CacheFollowsCommit, CopiesEqualTheTablesHoweverTheTransactionEnds) {
  const Ending ending = GetParam().ending;
  const std::vector<int64_t> before = TableState();
  ASSERT_EQ(CopyState(), before);
  RawDb reader("tidewell2012.db");
  {
    // The caller's outer transaction, as a delivery holds one: an item sold (its recount),
    // a binding added and one removed, all joining it.
    DbHandle db;
    DbWrite tx(*db);
    ItemInfo item = *GetItemInstance().GetById(1);
    item.SendOrderId = "已发货：订单号：1";
    ASSERT_FALSE(GetItemInstance().MarkSent(item, false));
    ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind("3002", cg_));
    ASSERT_FALSE(GetGoodsCatoryMapInstance()->RemoveBind("3001", 0));
    EXPECT_EQ(CopyState(), before) << "nothing reaches the copies before the commit";
    if (ending == Ending::FailedCommit) {
      // A reader in the middle of its read keeps the commit from getting the file.
      ASSERT_EQ(reader.Exec("BEGIN; SELECT COUNT(*) FROM items;"), 0);
      reader.Text("SELECT COUNT(*) FROM items");
    }
    if (ending != Ending::Rollback) {
      const SqlError err = tx.Commit();
      EXPECT_EQ(!err, ending == Ending::Commit) << err.Message();
    }
  }
  reader.Exec("COMMIT");
  const std::vector<int64_t> after = TableState();
  EXPECT_EQ(after, ending == Ending::Commit ? (std::vector<int64_t>{2, 3, 0, cg_}) : before);
  EXPECT_EQ(CopyState(), after);
}

INSTANTIATE_TEST_SUITE_P(Endings, CacheFollowsCommit,
                         testing::Values(EndingCase{"Committed", Ending::Commit},
                                         EndingCase{"RolledBack", Ending::Rollback},
                                         EndingCase{"CommitFailed", Ending::FailedCommit}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                           return std::string(info.param.name);
                         });

// The hooks of one transaction: run once, in order, after the outermost end, with whether it
// committed; on the plain handle at once.
struct HookCase {
  const char* name;
  Ending ending;
  std::vector<std::string> ran;
};

class TransactionHooks : public StoreFixture, public testing::WithParamInterface<HookCase> {};

TEST_P(TransactionHooks, RunAtTheOutermostEnd) {
  std::vector<std::string> ran;
  RawDb reader("tidewell2012.db");
  {
    DbHandle db;
    db->OnEnd([&](bool committed) { ran.push_back(committed ? "plain:commit" : "plain:none"); });
    DbWrite outer(*db);
    outer->OnEnd([&](bool committed) { ran.push_back(committed ? "a:commit" : "a:none"); });
    {
      DbHandle inner;  // joins the transaction, as a store operation does
      DbWrite nested(*inner);
      nested->Exec(R"(INSERT INTO "web" ("uri", "content") VALUES ('u', 'c'))");
      nested->OnEnd([&](bool committed) { ran.push_back(committed ? "b:commit" : "b:none"); });
      EXPECT_FALSE(nested.Commit());
    }
    EXPECT_EQ(ran, std::vector<std::string>{"plain:commit"}) << "a nested commit ends nothing";
    if (GetParam().ending == Ending::FailedCommit) {
      ASSERT_EQ(reader.Exec("BEGIN; SELECT COUNT(*) FROM web;"), 0);
      reader.Text("SELECT COUNT(*) FROM web");
    }
    if (GetParam().ending != Ending::Rollback) outer.Commit();
  }
  reader.Exec("COMMIT");
  EXPECT_EQ(ran, GetParam().ran);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TransactionHooks,
    testing::Values(
        HookCase{"Committed", Ending::Commit, {"plain:commit", "a:commit", "b:commit"}},
        HookCase{"RolledBack", Ending::Rollback, {"plain:commit", "a:none", "b:none"}},
        HookCase{"CommitFailed", Ending::FailedCommit, {"plain:commit", "a:none", "b:none"}}),
    [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

}  // namespace
