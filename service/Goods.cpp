// Listing synchronisation: every goods-on-sale page is read first, then `goods` is rewritten
// in one short transaction, so no transaction of this thread spans the network and the
// service's deliveries never wait on it.
#include "service/Goods.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "basekit/Error.h"
#include "basekit/Time.h"
#include "service/GoodsPages.h"
#include "service/Member.h"
#include "service/MyHttp.h"
#include "service/OrderPages.h"
#include "service/StatusBar.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/StoreReset.h"
#include "store/Trace.h"

namespace {

// The login was lost: the service stops from a thread of its own, since the stop waits for the
// running cycle while this caller (the UI thread) must go on.
void StopServiceFromOwnThread() {
  std::thread([] {
    try {
      SetStatusOp("stop");
    } catch (const std::exception& failure) {
      trace("停止服务失败：", failure.what());
    } catch (...) {
      trace("停止服务失败");
    }
  }).detach();
}

// Reads the pages in order into listings (which keeps what was read when a page fails). Ends
// at the end text, at a later page without listings, at a page that repeats the one before,
// or after the page bound; raises a failed fetch, the login page and a first page that shows
// neither listings nor the end text.
void ReadAllListings(std::vector<GoodsInfo>& listings) {
  std::vector<GoodsInfo> previous;
  for (int32_t page = 1; page <= Goods::kMaxPages; ++page) {
    auto [body, err] = GetContent(GoodsOnSaleUrl(page, Time()));
    if (err) throw *err;
    const String text = body.GBKToUTF8();
    if (IsLoginPage(text)) {
      StopServiceFromOwnThread();
      throw Error("需要登录");
    }
    if (IsGoodsListEnd(text)) return;
    std::vector<GoodsInfo> found = ReadGoodsOnSale(text);
    if (found.empty()) {
      if (page == 1) throw Error("无法识别出售中的宝贝页面");
      return;
    }
    if (found == previous) {
      trace("出售中的宝贝第", page, "页与上一页相同，同步结束");
      return;
    }
    for (const GoodsInfo& listing : found) {
      listings.push_back(listing);
      SetStatusBarText("正在同步商品数据，已同步：" + std::to_string(listings.size()));
    }
    previous = std::move(found);
  }
  trace("出售中的宝贝超过", Goods::kMaxPages, "页，同步到此为止");
}

void RewriteTable(const std::vector<GoodsInfo>& listings) {
  DbHandle db;
  DbWrite tx(*db);
  checkErr(tx->Exec("delete from `goods`").second);
  for (const GoodsInfo& listing : listings) {
    checkErr(tx->Exec("insert into `goods` ( `url` , `item_id` , `name` , `img_url` ) values "
                      "(?,?,?,?) ",
                      {listing.Url, listing.ItemId, listing.Name, listing.ImgUrl})
                 .second);
  }
  checkErr(tx.Commit());
}

}  // namespace

bool Goods::Flush() {
  // The cache keeps the last good list while the pages are read: a reader meanwhile, or after
  // a failure, gets that list, never an empty or partial one.
  std::vector<GoodsInfo> listings;
  try {
    ReadAllListings(listings);
    RewriteTable(listings);
  } catch (const std::exception& failure) {
    trace(failure.what());
    return false;
  }
  {
    std::lock_guard lock(lock_);
    infoLst = std::move(listings);
    flushed = true;
  }
  SetStatusBarText("商品同步完成！");
  return true;
}

std::vector<GoodsInfo> Goods::snapshot() {
  bool synchronised;
  {
    std::lock_guard lock(lock_);
    synchronised = flushed;
  }
  if (!synchronised) Flush();
  std::lock_guard lock(lock_);
  return infoLst;
}

std::vector<GoodsInfo> Goods::GetLst() { return snapshot(); }

std::vector<JsonMap> Goods::GetLstForJson() {
  std::vector<JsonMap> maps;
  for (const GoodsInfo& listing : snapshot()) {
    JsonMap map;
    map["url"] = listing.Url;
    map["name"] = listing.Name;
    map["item_id"] = listing.ItemId;
    map["img_url"] = listing.ImgUrl;
    maps.push_back(std::move(map));
  }
  return maps;
}

void Goods::Init() {
  std::vector<GoodsInfo> loaded;
  {
    DbHandle db;
    auto [rows, err] = db->Query("select `url` , `item_id` , `name` , `img_url` from `goods`");
    checkErr(err);
    while (rows.Next()) {
      GoodsInfo listing;
      checkErr(rows.Scan(listing.Url, listing.ItemId, listing.Name, listing.ImgUrl));
      loaded.push_back(std::move(listing));
    }
    checkErr(rows.Err());
    rows.Close();
  }
  std::lock_guard lock(lock_);
  infoLst = std::move(loaded);
  flushed = false;
}

namespace {
std::mutex instanceLock;
Goods* instance = nullptr;  // never destroyed: other threads may use it at exit
}  // namespace

Goods* GetGoodsInstance() {
  std::lock_guard lock(instanceLock);
  if (!instance) {
    static const bool registered = [] {
      RegisterStoreResetForTests([] {
        std::lock_guard drop(instanceLock);
        delete instance;
        instance = nullptr;
      });
      return true;
    }();
    (void)registered;
    auto fresh = std::make_unique<Goods>();
    fresh->Init();
    instance = fresh.release();
  }
  return instance;
}
