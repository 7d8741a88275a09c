// The shop's listings: a process-wide cache of table `goods`, loaded at start-up and
// synchronised from the marketplace's goods-on-sale pages the first time the list is asked
// for in a run and whenever the seller asks again.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "basekit/Json.h"
#include "basekit/String.h"

// One listing of the shop.
struct GoodsInfo {
  String ItemId;  // the listing number
  String Name;
  String Url;
  String ImgUrl;

  bool operator==(const GoodsInfo&) const = default;
};

class Goods {
 public:
  // A synchronisation reads at most this many pages: a marketplace that never shows the end
  // text must not hold the caller for ever.
  static constexpr int32_t kMaxPages = 200;

  // Reads every goods-on-sale page, then rewrites the table in one short transaction and the
  // cache; true when the new list was committed. Until then, and after a failure, the table
  // and the cache keep the last good list; meeting the login page also stops the service.
  bool Flush();
  // Copies of the cached listings, synchronised first when no synchronisation has completed
  // in this run.
  std::vector<GoodsInfo> GetLst();
  // The same as maps with the keys "url", "name", "item_id" and "img_url".
  std::vector<JsonMap> GetLstForJson();
  // Loads the table into the cache; raises a database failure.
  void Init();

 private:
  std::vector<GoodsInfo> snapshot();

  std::mutex lock_;  // guards infoLst and flushed, never held over the network
  std::vector<GoodsInfo> infoLst;
  bool flushed = false;
};

// The process-wide listings, made and loaded on the first call (a load failure is raised and
// leaves no instance, so the next call tries again).
Goods* GetGoodsInstance();
