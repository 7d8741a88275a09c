/*
 * Reads and writes the items table and keeps each category's stock counts in step with it. Every
 * write goes through RunWrite on the shared handle, so the write, its guard checks and the
 * recounts by UpdateStore land or roll back together. UpdateStore's handle joins that open
 * transaction and so counts the write's uncommitted rows. Plain reads raise failures through
 * checkErr, while GetById and GetMaxPage trace them and return empty or zero.
 */
#include "store/Item.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <set>
#include <string>

#include "store/Category.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/LowStock.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"

namespace {

// The column order must match the Scan order in ReadItems and Read. The trailing space lets a
// WHERE clause follow directly.
constexpr const char* kItemColumns =
    "SELECT `id`, `cg_id`, `data1`, `data2`, `data3`, `send_order_id` FROM `items` ";
// Ids bound per statement when deleting, well below the engine's limit on parameters.
constexpr size_t kIdsPerStatement = 500;

// A failed scan, or a failure met while stepping, raises; no rows give an empty vector.
std::vector<ItemInfo> ReadItems(SqlRows& rows) {
  std::vector<ItemInfo> items;
  while (rows.Next()) {
    ItemInfo item;
    checkErr(rows.Scan(item.Id, item.CgId, item.Data1, item.Data2, item.Data3, item.SendOrderId));
    items.push_back(std::move(item));
  }
  checkErr(rows.Err());
  return items;
}

// Runs a write and the recounts it causes as one transaction on the shared handle (joining
// the calling thread's open one): a failure that the body returns or raises rolls it back and
// becomes the result, so the item windows get an error and never an unwound stack; otherwise
// the commit's result, since a write whose commit failed did not happen.
template <typename Body>
SqlError RunWrite(Body body) {
  DbHandle db;
  try {
    DbWrite tx(*db);
    // A failure returned by the body skips Commit, and DbWrite's destructor then rolls the write
    // back.
    if (SqlError err = body(*tx.operator->())) return err;
    return tx.Commit();
  } catch (const SqlError& err) {
    return err;
  } catch (const std::exception& err) {
    // Any other exception, for example one from a progress callback, becomes a message-only
    // failure and also rolls back.
    return SqlError(err.what());
  }
}

std::pair<SqlResult, SqlError> InsertItem(SqlOp& tx, const ItemInfo& item) {
  return tx.Exec(
      "INSERT INTO `items` (`cg_id`, `data1`, `data2`, `data3`, `send_order_id`) "
      "VALUES (?, ?, ?, ?, ?)",
      {item.CgId, item.Data1, item.Data2, item.Data3, item.SendOrderId});
}

// Remembers each category once, in the order first met, for the recounts at the end of a
// write.
class TouchedCategories {
 public:
  void Add(int32_t cgId) {
    // insert().second is true only the first time a category is met, so categories 4, 2, 4 give
    // the order 4, 2 and two recounts.
    if (seen_.insert(cgId).second) order_.push_back(cgId);
  }
  SqlError Recount(Item& item) const {
    // Stops at the first failed recount, which RunWrite then rolls back with the write.
    for (int32_t cgId : order_) {
      if (SqlError err = item.UpdateStore(cgId)) return err;
    }
    return SqlError();
  }

 private:
  std::set<int32_t> seen_;
  std::vector<int32_t> order_;
};

// "(?, ?, ...)" for the ids [begin, end), with the ids as the statement's arguments.
std::string IdList(const std::vector<int64_t>& ids, size_t begin, size_t end, SqlArgs& args) {
  // For example, ids {5, 7, 9} with begin 0 and end 3 give "(?, ?, ?)" and append 5, 7, 9 to args.
  // The same args serve both the SELECT and the DELETE.
  std::string list = "(";
  for (size_t i = begin; i < end; ++i) {
    list += i == begin ? "?" : ", ?";
    args.emplace_back(ids[i]);
  }
  return list + ")";
}

// Deletes the items and recounts each category that lost one.
SqlError DeleteItems(Item& store, const std::vector<int64_t>& ids) {
  return RunWrite([&](SqlOp& tx) -> SqlError {
    TouchedCategories touched;
    // 1200 ids run as rounds of 500, 500 and 200, each round one category read and one delete.
    for (size_t begin = 0; begin < ids.size(); begin += kIdsPerStatement) {
      const size_t end = std::min(ids.size(), begin + kIdsPerStatement);
      SqlArgs args;
      const std::string list = IdList(ids, begin, end, args);
      // The categories are read before the rows go, since afterwards nothing tells which category
      // lost items. Ids that match no row add no category and delete nothing.
      auto [rows, err] =
          tx.Query("SELECT DISTINCT `cg_id` FROM `items` WHERE `id` IN " + list, args);
      if (err) return err;
      while (rows.Next()) {
        int32_t cgId = 0;
        if (SqlError scanErr = rows.Scan(cgId)) return scanErr;
        touched.Add(cgId);
      }
      if (SqlError rowsErr = rows.Err()) return rowsErr;
      // The query's rows are finished before the delete runs in the same transaction.
      rows.Close();
      if (SqlError deleteErr = tx.Exec("DELETE FROM `items` WHERE `id` IN " + list, args).second)
        return deleteErr;
    }
    return touched.Recount(store);
  });
}

}  // namespace

std::string ItemSentMeanwhileText(int32_t id) {
  return "卡密在编辑期间已被发货，修改未保存（ID：" + std::to_string(id) + "）";
}

std::string ItemMissingText(int32_t id) { return "卡密不存在（ID：" + std::to_string(id) + "）"; }

std::vector<ItemInfo> Item::GetLst(int32_t cgId, int32_t page, int32_t pageSize,
                                   int32_t pageCount) {
  // page is 1-based: below 1 it reads as page 1, and past the end it is pulled back to the last
  // page. Example: 25 items, pageSize 10, page 7 gives pageCount 3, index 2, offset 20, so items
  // 21 to 25 are returned. With no items, index becomes -1 and offset clamps to 0, giving an empty
  // read. A pageCount of -1 makes this call count.
  if (pageSize < 1) return {};
  int32_t index = std::max(page - 1, 0);
  if (pageCount == -1) pageCount = GetMaxPage(cgId, pageSize);
  if (index >= pageCount) index = pageCount - 1;
  const int64_t offset = std::max<int64_t>(int64_t{index} * pageSize, 0);
  DbHandle db;
  auto [rows, err] =
      db->Query(std::string(kItemColumns) + "WHERE `cg_id` = ? ORDER BY `id` ASC LIMIT ? OFFSET ?",
                {cgId, pageSize, offset});
  checkErr(err);
  return ReadItems(rows);
}

int32_t Item::GetMaxPage(int32_t cgId, int32_t pageSize) {
  try {
    return PageCount(cgId, pageSize);
  } catch (const SqlError& err) {
    trace("Item::GetMaxPage: ", err.Message());
    return 0;
  }
}

int32_t Item::PageCount(int32_t cgId, int32_t pageSize) {
  if (pageSize < 1) return 0;
  DbHandle db;
  int64_t count = 0;
  checkErr(db->QueryRow("SELECT COUNT(*) FROM `items` WHERE `cg_id` = ?", {cgId}).Scan(count));
  // Rounds up: 25 items at 10 a page give 2 + 1 = 3 pages, while 20 give exactly 2.
  return static_cast<int32_t>(count / pageSize + (count % pageSize != 0 ? 1 : 0));
}

std::optional<ItemInfo> Item::GetById(int32_t id) {
  try {
    std::optional<ItemInfo> item = Read(id);
    if (!item) trace("Item::GetById: ", ItemMissingText(id));
    return item;
  } catch (const SqlError& err) {
    trace("Item::GetById: ", err.Message());
    return std::nullopt;
  }
}

std::optional<ItemInfo> Item::Read(int32_t id) {
  DbHandle db;
  ItemInfo item;
  SqlRow row = db->QueryRow(std::string(kItemColumns) + "WHERE `id` = ?", {id});
  if (SqlError err =
          row.Scan(item.Id, item.CgId, item.Data1, item.Data2, item.Data3, item.SendOrderId)) {
    // A missing row is an empty result, not a failure; any other scan failure raises.
    if (err.IsNoRow()) return std::nullopt;
    checkErr(err);
  }
  return item;
}

// loadedSendOrderId is the send mark as the caller read it before editing. The update only lands
// while the stored mark still equals it.
SqlError Item::Update(const ItemInfo& item, const String& loadedSendOrderId) {
  return RunWrite([&](SqlOp& tx) -> SqlError {
    int32_t oldCgId = 0;
    String storedSendOrderId;
    if (SqlError err =
            tx.QueryRow("SELECT `cg_id`, `send_order_id` FROM `items` WHERE `id` = ?", {item.Id})
                .Scan(oldCgId, storedSendOrderId)) {
      // A missing row becomes the missing-item message, not the engine's no-row failure.
      return err.IsNoRow() ? SqlError(ItemMissingText(item.Id)) : err;
    }
    // The guard sits in the statement too, so the check and the write are one step.
    auto [result, err] = tx.Exec(
        "UPDATE `items` SET `cg_id` = ?, `data1` = ?, `data2` = ?, "
        "`data3` = ?, `send_order_id` = ? WHERE `id` = ? AND `send_order_id` = ?",
        {item.CgId, item.Data1, item.Data2, item.Data3, item.SendOrderId, item.Id,
         loadedSendOrderId});
    if (err) return err;
    // Zero rows here means the row changed its mark since it was read, so the edit is refused and
    // rolled back rather than overwriting a delivery.
    if (result.RowsAffected != 1) return SqlError(ItemSentMeanwhileText(item.Id));
    if (SqlError recountErr = UpdateStore(item.CgId)) return recountErr;
    // Moving an item to another category recounts both categories: the new one first, then the old
    // one.
    return oldCgId != item.CgId ? UpdateStore(oldCgId) : SqlError();
  });
}

SqlError Item::MarkSent(const ItemInfo& item, bool noticeEnable) {
  // An empty mark is refused before any database work, since '' is what marks an item unsent in
  // the guard and in the counts.
  if (item.SendOrderId.empty()) return SqlError("卡密的发货标记为空");
  return RunWrite([&](SqlOp& tx) -> SqlError {
    auto [result, err] = tx.Exec(
        "UPDATE `items` SET `send_order_id` = ? "
        "WHERE `id` = ? AND `cg_id` = ? AND `send_order_id` = ''",
        {item.SendOrderId, item.Id, item.CgId});
    if (err) return err;
    // Zero rows means the item already has a mark, is gone, or no longer sits in item.CgId.
    if (result.RowsAffected != 1)
      return SqlError("卡密已发货或已不存在（ID：" + std::to_string(item.Id) + "）");
    return UpdateStore(item.CgId, noticeEnable);
  });
}

SqlError Item::AddOne(ItemInfo& item) {
  int64_t newId = 0;
  SqlError err = RunWrite([&](SqlOp& tx) -> SqlError {
    auto [result, insertErr] = InsertItem(tx, item);
    if (insertErr) return insertErr;
    newId = result.LastInsertId;
    return UpdateStore(item.CgId);
  });
  // The new id is written back only after the commit has succeeded; a failed write leaves item.Id
  // as it was.
  if (!err) item.Id = static_cast<int32_t>(newId);
  return err;
}

SqlError Item::AddMore(const std::vector<ItemInfo>& items,
                       const std::function<void(size_t)>& progress, size_t progressEvery) {
  // One recount per category at the end keeps a large import linear in its size.
  return RunWrite([&](SqlOp& tx) -> SqlError {
    TouchedCategories touched;
    for (size_t stored = 0; stored < items.size();) {
      const ItemInfo& item = items[stored];
      if (SqlError err = InsertItem(tx, item).second) return err;
      touched.Add(item.CgId);
      ++stored;
      // A progressEvery of 0 counts as 1. For example, 7 items reported every 3 give progress(3),
      // progress(6) and progress(7).
      if (progress && (stored % std::max<size_t>(progressEvery, 1) == 0 || stored == items.size()))
        progress(stored);
    }
    return touched.Recount(*this);
  });
}

SqlError Item::DelMore(const std::vector<int32_t>& ids) {
  // An empty list succeeds without opening the database.
  if (ids.empty()) return SqlError();
  return DeleteItems(*this, std::vector<int64_t>(ids.begin(), ids.end()));
}

SqlError Item::DelMoreByString(const String& ids) {
  std::vector<int64_t> parsed;
  for (const String& piece : ids.Explode(",")) {
    int32_t id = 0;
    const char* end = piece.data() + piece.size();
    auto [stop, ec] = std::from_chars(piece.data(), end, id);
    // from_chars skips no spaces and accepts no plus sign, so " 4", "+4", "4x", an empty piece and
    // a value beyond int32 each reject the whole list before anything is deleted.
    if (piece.empty() || ec != std::errc() || stop != end)
      return SqlError("卡密ID列表无效：" + ids);
    parsed.push_back(id);
  }
  return DeleteItems(*this, parsed);
}

SqlError Item::DelOne(int32_t id) { return DeleteItems(*this, {id}); }

std::vector<ItemInfo> Item::GetEnableItemByCgId(int32_t cgId, int32_t n) {
  if (n < 1) return {};  // a negative limit would mean no limit to the engine
  DbHandle db;
  auto [rows, err] = db->Query(std::string(kItemColumns) +
                                   "WHERE `cg_id` = ? AND `send_order_id` = '' "
                                   "ORDER BY `id` ASC LIMIT ?",
                               {cgId, n});
  checkErr(err);
  return ReadItems(rows);
}

SqlError Item::UpdateStore(int32_t cgId, bool noticeEnable) {
  int32_t total = 0;
  int32_t unsent = 0;
  {
    // The block closes this handle before the Category calls below. The counts see the caller's
    // uncommitted rows because the handle joins that transaction.
    DbHandle db;
    // Every write recounts inside its own transaction: a failure here is that write's failure
    // (the engine may have ended the transaction), never traced and passed over.
    if (SqlError err =
            db->QueryRow("SELECT COUNT(*) FROM `items` WHERE `cg_id` = ?", {cgId}).Scan(total)) {
      trace("Item::UpdateStore: ", err.Message());
      return err;
    }
    if (SqlError err = db->QueryRow("SELECT COUNT(*) FROM `items` "
                                    "WHERE `cg_id` = ? AND `send_order_id` = ''",
                                    {cgId})
                           .Scan(unsent)) {
      trace("Item::UpdateStore: ", err.Message());
      return err;
    }
  }
  Category* categories = GetCategoryInstance();
  const std::optional<CgInfo> category = categories->GetById(cgId);
  // A category that no longer exists has no counts to store, so this is success.
  if (!category) return SqlError();
  if (SqlError err = categories->UpdateStoreNum(cgId, unsent, total)) {
    trace("Item::UpdateStore: ", err.Message());
    return err;
  }
  if (!noticeEnable) return SqlError();
  const String threshold = GetSystemConfigInstance()->Get("notice_store_num");
  // Only with noticeEnable: the report is made when the unsent count is below the configured
  // threshold.
  if (unsent < threshold.ToInt()) {
    CurrentLowStockReport().Report(category->Name + "的库存量已经不足" + threshold + "件，当前为" +
                                   std::to_string(unsent) + "件。");
  }
  return SqlError();
}

std::vector<JsonMap> Item::GetValueByLstResult(const std::vector<ItemInfo>& items) {
  // Each map uses the table's column names as keys, one map per item, in the order given.
  std::vector<JsonMap> maps;
  maps.reserve(items.size());
  for (const ItemInfo& item : items) {
    JsonMap map;
    map["id"] = item.Id;
    map["cg_id"] = item.CgId;
    map["data1"] = item.Data1;
    map["data2"] = item.Data2;
    map["data3"] = item.Data3;
    map["send_order_id"] = item.SendOrderId;
    maps.push_back(std::move(map));
  }
  return maps;
}

Item& GetItemInstance() {
  static Item* item = new Item;  // never destroyed: threads may still use it at exit
  return *item;
}
