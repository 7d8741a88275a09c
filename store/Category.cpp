/*
 * Caches the category table in a map keyed by id and guarded by a mutex. Init reads the whole
 * table outside the lock and then swaps the new map in, while readers copy out under the lock.
 * Each write runs through a DbHandle and registers an OnEnd callback. The map therefore changes
 * only after that write's transaction commits, and stays as it was on a rollback.
 */
#include "store/Category.h"

#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/StoreInstance.h"

void Category::Init() {
  std::map<int32_t, CgInfo> loaded;
  {
    DbHandle db;
    auto [rows, err] = db->Query(
        R"(SELECT "id", "name", "type", "flg", "tpl", "store_num", "store_total_num", "ext")"
        R"( FROM "category")");
    checkErr(err);
    while (rows.Next()) {
      CgInfo info;
      checkErr(rows.Scan(info.Id, info.Name, info.Type, info.Flg, info.Tpl, info.StoreNum,
                         info.StoreTotalNum, info.Ext));
      loaded[info.Id] = info;
    }
    checkErr(rows.Err());
  }
  std::lock_guard<std::mutex> guard(lock_);
  infoMap = std::move(loaded);
}

std::vector<CgInfo> Category::GetLst() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<CgInfo> list;
  list.reserve(infoMap.size());
  for (const auto& [id, info] : infoMap) list.push_back(info);
  return list;
}

std::optional<CgInfo> Category::GetById(int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = infoMap.find(id);
  if (it == infoMap.end()) return std::nullopt;
  return it->second;
}

SqlError Category::Add(CgInfo& info) {
  DbHandle db;
  auto [result, err] = db->Exec(
      R"(INSERT INTO "category" ("name", "type", "flg", "tpl", "store_num", "store_total_num",)"
      R"( "ext") VALUES (?, ?, ?, ?, ?, ?, ?))",
      {info.Name, info.Type, info.Flg, info.Tpl, info.StoreNum, info.StoreTotalNum, info.Ext});
  if (err) return err;
  // The id comes from the insert's rowid, narrowed to 32 bits.
  info.Id = static_cast<int32_t>(result.LastInsertId);
  // The callback holds its own copy of the record with its new id, so later changes to the
  // caller's object do not reach the cache.
  db->OnEnd([this, info](bool committed) {
    if (!committed) return;
    std::lock_guard<std::mutex> guard(lock_);
    infoMap[info.Id] = info;
  });
  return SqlError();
}

SqlError Category::Update(const CgInfo& info) {
  DbHandle db;
  auto [result, err] =
      db->Exec(R"(UPDATE "category" SET "name" = ?, "type" = ?, "flg" = ?, "tpl" = ?, "ext" = ?)"
               R"( WHERE "id" = ?)",
               {info.Name, info.Type, info.Flg, info.Tpl, info.Ext, info.Id});
  if (err) return err;
  // Zero rows means no category has this id; the callback then drops any cached copy, where
  // operator[] would have recreated it.
  const bool found = result.RowsAffected != 0;
  db->OnEnd([this, info, found](bool committed) {
    if (!committed) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (!found) {
      // The category is gone (deleted meanwhile): the cache must not bring it back.
      infoMap.erase(info.Id);
      return;
    }
    // The stock counts stay as cached: with 3 in the cache and 7 in the caller's record, the cache
    // keeps 3.
    CgInfo& cached = infoMap[info.Id];
    const int32_t storeNum = cached.StoreNum;
    const int32_t storeTotalNum = cached.StoreTotalNum;
    cached = info;
    cached.StoreNum = storeNum;
    cached.StoreTotalNum = storeTotalNum;
  });
  // A missing row is reported at once, while the cache drop still waits for the commit.
  return found ? SqlError() : SqlError::NoRow();
}

SqlError Category::Del(int32_t id) {
  DbHandle db;
  auto [result, err] = db->Exec(R"(DELETE FROM "category" WHERE "id" = ?)", {id});
  if (err) return err;
  db->OnEnd([this, id](bool committed) {
    if (!committed) return;
    std::lock_guard<std::mutex> guard(lock_);
    infoMap.erase(id);
  });
  return SqlError();
}

SqlError Category::UpdateStoreNum(int32_t id, int32_t storeNum, int32_t storeTotalNum) {
  DbHandle db;
  auto [result, err] =
      db->Exec(R"(UPDATE "category" SET "store_num" = ?, "store_total_num" = ? WHERE "id" = ?)",
               {storeNum, storeTotalNum, id});
  if (err) return err;
  db->OnEnd([this, id, storeNum, storeTotalNum](bool committed) {
    if (!committed) return;
    std::lock_guard<std::mutex> guard(lock_);
    auto it = infoMap.find(id);
    // A category that is not cached is not added by a count update.
    if (it != infoMap.end()) {
      it->second.StoreNum = storeNum;
      it->second.StoreTotalNum = storeTotalNum;
    }
  });
  return SqlError();
}

std::vector<JsonMap> Category::GetLstByJson() const {
  std::vector<JsonMap> list;
  // Works on the copied list, so the lock is not held while the maps are built.
  for (const CgInfo& info : GetLst()) {
    list.push_back(JsonMap{{"id", info.Id},
                           {"name", info.Name},
                           {"type", info.Type},
                           {"flg", info.Flg},
                           {"tpl", info.Tpl},
                           {"store_num", info.StoreNum},
                           {"store_total_num", info.StoreTotalNum},
                           {"ext", info.Ext}});
  }
  return list;
}

Category* GetCategoryInstance() {
  static auto* holder = new StoreInstance<Category>;
  return holder->Get();
}
