// The stock of card items over the table items: paging for the item list, single and bulk
// entry, deletion, and the selection and marking of unsent items for a delivery. Every write
// recounts the stock (StoreNum, StoreTotalNum) of each category it touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "basekit/Json.h"
#include "basekit/SqlError.h"
#include "basekit/String.h"

struct ItemInfo {
  int32_t Id = 0;
  int32_t CgId = 0;
  String Data1;
  String Data2;
  String Data3;
  String SendOrderId;  // empty while unsent, else "已发货：订单号：" + the order number
};

// The failure of an edit whose item a delivery marked as sent after the editor loaded it.
std::string ItemSentMeanwhileText(int32_t id);
// The failure of an edit or read of an item that is not stored (any more).
std::string ItemMissingText(int32_t id);

class Item {
 public:
  // One page (from 1) of the category's items in id order; a page count of -1 is computed.
  // Pages past the end give the last page. A failed query is raised.
  std::vector<ItemInfo> GetLst(int32_t cgId, int32_t page, int32_t pageSize, int32_t pageCount);
  // Pages of pageSize items (0 for a page size below 1 or an unreadable count).
  int32_t GetMaxPage(int32_t cgId, int32_t pageSize);
  // The same, but a count that cannot be read (a database locked past its timeout) is raised,
  // never taken for an empty category.
  int32_t PageCount(int32_t cgId, int32_t pageSize);
  std::optional<ItemInfo> GetById(int32_t id);
  // The item as stored, none when there is no such row; a failed read (a database locked
  // past its timeout) is raised, never taken for a missing item.
  std::optional<ItemInfo> Read(int32_t id);
  // Rewrites an item as the editor typed it, but only while its stored SendOrderId is still
  // loadedSendOrderId, the one the editor loaded: a delivery that marked the item meanwhile
  // wins, nothing changes and the error is ItemSentMeanwhileText. Clearing a loaded mark on
  // purpose returns the item to stock. Recounts its category and, when the item moved, the
  // one it left. An id without a row is an error.
  SqlError Update(const ItemInfo& item, const String& loadedSendOrderId);
  // Marks an unsent item as sent to an order (its SendOrderId holds the marker). Fails unless
  // exactly that one unsent row changed, so an item is never sold twice. With noticeEnable
  // the recount may report a low stock.
  SqlError MarkSent(const ItemInfo& item, bool noticeEnable);
  // Stores a new item and fills in its Id.
  SqlError AddOne(ItemInfo& item);
  // Stores all items in one transaction, or none of them; each category is recounted once, at
  // the end, so the time is linear in the items stored whatever the category holds already.
  // progress(stored), when given, is called on the calling thread every progressEvery items
  // and after the last, while the transaction is still open.
  SqlError AddMore(const std::vector<ItemInfo>& items,
                   const std::function<void(size_t)>& progress = {}, size_t progressEvery = 1000);
  SqlError DelMore(const std::vector<int32_t>& ids);
  // Decimal ids joined by ","; any other text is refused.
  SqlError DelMoreByString(const String& ids);
  SqlError DelOne(int32_t id);
  // Up to n unsent items of the category, oldest first; they stay unsent until marked.
  std::vector<ItemInfo> GetEnableItemByCgId(int32_t cgId, int32_t n);
  // Rewrites the category's stock counts; with noticeEnable, reports a low stock through the
  // report in force (store/LowStock.h) when the unsent count is below the setting
  // notice_store_num. A failed count or write is returned (a failed report is raised), so the
  // write that recounts fails with it.
  SqlError UpdateStore(int32_t cgId, bool noticeEnable = false);
  std::vector<JsonMap> GetValueByLstResult(const std::vector<ItemInfo>& items);
};

// The process-wide item store shared by the item windows and the delivery.
Item& GetItemInstance();
