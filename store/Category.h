// Delivery categories: how the goods of the listings bound to one are delivered (card items
// from stock or a fixed text, templates, channels, per-order limit). `Category` is the
// process-wide cache of table `category`, guarded, handing out copies. The cache follows the
// table: a write inside a transaction reaches it only when that transaction commits.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "basekit/Json.h"
#include "basekit/SqlError.h"
#include "basekit/String.h"

struct CgInfo {
  int32_t Id = 0;  // 0 while not stored
  String Name;
  int32_t Type = 0;  // 1 card items from stock, 2 a fixed text
  int32_t Flg = 0;   // 1 enabled
  String Tpl;        // JSON object: "GoodsTpl", "CardTpl"
  int32_t StoreNum = 0;
  int32_t StoreTotalNum = 0;
  String Ext;  // JSON object: "WW", "Web", "Email" (1 or 0), "LimitNumber"

  bool operator==(const CgInfo&) const = default;
};

class Category {
 public:
  // (Re)loads the cache from the table; raises a database failure.
  void Init();
  // Copies of every category, by ascending id.
  std::vector<CgInfo> GetLst() const;
  // A copy of the category, or none.
  std::optional<CgInfo> GetById(int32_t id) const;
  // Stores a new category and sets its Id. A failed write leaves the cache unchanged.
  SqlError Add(CgInfo& info);
  // Rewrites the category from the record, all but the two stock counts: they belong to the
  // recount (UpdateStoreNum), so an editor's stale copy never stores a stale count. A
  // category that is no longer stored gives the "no row" error and leaves the cache.
  SqlError Update(const CgInfo& info);
  SqlError Del(int32_t id);
  // The stock recount of the card-item store: writes only the two counts, in the table and in
  // the cache, so a recount never writes back a name, template or switch over the seller's
  // edit. Joins the caller's transaction.
  SqlError UpdateStoreNum(int32_t id, int32_t storeNum, int32_t storeTotalNum);
  // One map per category with the keys "id", "name", "type", "flg", "tpl", "store_num",
  // "store_total_num", "ext".
  std::vector<JsonMap> GetLstByJson() const;

 private:
  mutable std::mutex lock_;
  std::map<int32_t, CgInfo> infoMap;
};

// The process-wide categories, made and loaded on the first call (a load failure is raised and
// leaves no instance).
Category* GetCategoryInstance();
