/*
 * Keeps the listing-to-category bindings in a mutex-guarded map that Init loads whole from
 * c_g_bind, and writes them back one listing at a time. AddBind and RemoveBind change the table
 * through the shared handle and register an end-of-transaction callback that changes the map only
 * when the commit lands. A rolled-back caller transaction therefore leaves memory matching the
 * table.
 */
#include "store/GoodsCategoryMap.h"

#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/StoreInstance.h"

void GoodsCategoryMap::Init() {
  // Rows are read into a local map with no lock held, and the inner scope closes the handle before
  // the swap, so lookups see either the old map or the new one, never a half-filled one.
  std::map<String, int32_t> loaded;
  {
    DbHandle db;
    auto [rows, err] = db->Query(R"(SELECT "item_id", "cg_id" FROM "c_g_bind")");
    checkErr(err);
    while (rows.Next()) {
      String itemId;
      int32_t cgId = 0;
      checkErr(rows.Scan(itemId, cgId));
      loaded[itemId] = cgId;
    }
    checkErr(rows.Err());
  }
  std::lock_guard<std::mutex> guard(lock_);
  GCMap = std::move(loaded);
}

int32_t GoodsCategoryMap::GetCategoryIdByGoodsId(const String& itemId) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = GCMap.find(itemId);
  return it == GCMap.end() ? 0 : it->second;
}

StringArray GoodsCategoryMap::GetItemIdLstByCgId(int32_t cgId) const {
  std::lock_guard<std::mutex> guard(lock_);
  StringArray itemIds;
  for (const auto& [itemId, boundId] : GCMap) {
    if (boundId == cgId) itemIds.push_back(itemId);
  }
  return itemIds;
}

SqlError GoodsCategoryMap::AddBind(const String& itemId, int32_t cgId) {
  try {
    DbHandle db;
    DbWrite tx(*db);
    // Deleting first turns the insert into a replacement, so a listing keeps at most one row
    // whatever it was bound to before.
    checkErr(tx->Exec(R"(DELETE FROM "c_g_bind" WHERE "item_id" = ?)", {itemId}).second);
    checkErr(
        tx->Exec(R"(INSERT INTO "c_g_bind" ("item_id", "cg_id") VALUES (?, ?))", {itemId, cgId})
            .second);
    tx->OnEnd([this, itemId, cgId](bool committed) {
      if (!committed) return;
      std::lock_guard<std::mutex> guard(lock_);
      GCMap[itemId] = cgId;
    });
    return tx.Commit();
  } catch (const SqlError& e) {
    return e;  // not committed: rolled back, the caller's whole transaction with it
  }
}

SqlError GoodsCategoryMap::RemoveBind(const String& itemId, int32_t cgId) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = GCMap.find(itemId);
    // A cgId below 1 matches any binding. An unbound listing, or one bound elsewhere, returns
    // success without opening the database.
    if (it == GCMap.end() || (cgId >= 1 && it->second != cgId)) return SqlError();
  }
  try {
    DbHandle db;
    checkErr(db->Exec(R"(DELETE FROM "c_g_bind" WHERE "item_id" = ?)", {itemId}).second);
    db->OnEnd([this, itemId](bool committed) {
      if (!committed) return;
      std::lock_guard<std::mutex> guard(lock_);
      GCMap.erase(itemId);
    });
  } catch (const SqlError& e) {
    return e;
  }
  return SqlError();
}

GoodsCategoryMap* GetGoodsCatoryMapInstance() {
  static auto* holder = new StoreInstance<GoodsCategoryMap>;
  return holder->Get();
}
