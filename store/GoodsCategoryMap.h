// Listing bindings: the process-wide map from listing number to delivery category, mirrored
// in table `c_g_bind`. Memory changes only when the write's transaction commits (the caller's
// own included), so the two agree also after a rollback.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "basekit/SqlError.h"
#include "basekit/String.h"

class GoodsCategoryMap {
 public:
  // (Re)loads the map from the table; raises a database failure.
  void Init();
  // The bound category, 0 when the listing is unbound.
  int32_t GetCategoryIdByGoodsId(const String& itemId) const;
  // The listings bound to the category, by ascending listing number.
  StringArray GetItemIdLstByCgId(int32_t cgId) const;
  // Both report every failed write (also a failed open) and then leave the map unchanged.
  // Inside a transaction of the caller they join it, and the map changes when it commits.
  // Binds the listing to the category, replacing an earlier binding; a failure rolls the
  // caller's whole transaction back.
  SqlError AddBind(const String& itemId, int32_t cgId);
  // Removes the listing's binding when cgId is below 1 or is the bound category; a listing
  // that is not bound is not looked up in the table.
  SqlError RemoveBind(const String& itemId, int32_t cgId);

 private:
  mutable std::mutex lock_;
  std::map<String, int32_t> GCMap;
};

// The process-wide bindings, made and loaded on the first call; the first store module that
// start-up loads, so this is where the database file is created.
GoodsCategoryMap* GetGoodsCatoryMapInstance();
