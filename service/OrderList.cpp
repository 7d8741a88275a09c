// The order operations of the management windows: the paged list of stored orders, the page
// count, the state texts, putting an order back for delivery and deleting one. They touch
// the tables `orders` and `order_goods` only, never the marketplace.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "service/DeliveryText.h"
#include "service/Order.h"
#include "store/CheckErr.h"
#include "store/Database.h"

namespace {

const char* const kListAll =
    "select buyer,buyer_email,buyer_ww,`id`,order_id,order_status,status,send_msg,text_msg,`time`,"
    "alipay_id from `orders` order by `id` desc limit ?,?";
const char* const kListByStatus =
    "select  buyer,buyer_email,buyer_ww,`id`,order_id,order_status,status,send_msg,text_msg,"
    "`time`,alipay_id  from `orders` where `status` = ? order by `id` desc limit ?,?";

// One listed row; a column that cannot be read leaves it and the later ones empty.
OrderInfo ReadListedOrder(SqlRows& rows) {
  OrderInfo order;
  int64_t time = 0;
  (void)rows.Scan(order.Buyer, order.BuyerMail, order.BuyerWW, order.Id, order.OrderId,
                  order.OrderStatus, order.Status, order.SendMsg, order.TextMsg, time,
                  order.AlipayId);
  order.Time = Time_t(time);
  return order;
}

}  // namespace

std::vector<OrderInfo> Order::GetLst(int32_t status, int32_t page, int32_t pageSize,
                                     int32_t pageCount) {
  if (pageSize < 1) return {};
  const int64_t pageIndex = page - 1 < 0 ? 0 : page - 1;
  if (pageCount == -1) pageCount = GetMaxPage(status, pageSize);
  // A page past the end gives the last page; with no page at all the offset is 0.
  int64_t offset = pageIndex < pageCount ? pageSize * pageIndex
                                         : static_cast<int64_t>(pageSize) * (pageCount - 1);
  if (offset < 0) offset = 0;

  DbHandle db;
  std::vector<OrderInfo> orders;
  {
    auto [rows, err] = status == -1 ? db->Query(kListAll, {offset, pageSize})
                                    : db->Query(kListByStatus, {status, offset, pageSize});
    checkErr(err);
    while (rows.Next()) orders.push_back(ReadListedOrder(rows));
    rows.Close();
  }
  for (OrderInfo& order : orders) order.Goods = GetOrderGoodsListByOrderId(*db, order.Id);
  return orders;
}

int32_t Order::GetMaxPage(int32_t status, int32_t pageSize) {
  if (pageSize < 1) return 0;
  DbHandle db;
  int64_t count = 0;
  SqlError err = status == -1 ? db->QueryRow("select count(*) as `num` from `orders` ").Scan(count)
                              : db->QueryRow(
                                      "select count(*) as `num` from `orders` where "
                                      "`status`=?",
                                      {status})
                                    .Scan(count);
  if (err) return 0;
  return static_cast<int32_t>(count / pageSize + (count % pageSize != 0 ? 1 : 0));
}

String GetOrderStatusText(int32_t status) {
  static const std::map<int32_t, String> texts = {{0, "待检查"},
                                                  {1, "待处理"},
                                                  {2, "已处理"},
                                                  {9, "交易已完成"},
                                                  {10, "交易已关闭"},
                                                  {10000, "发货失败"},
                                                  {10004, "非可发货的状态"}};
  auto it = texts.find(status);
  return it == texts.end() ? String(std::to_string(status)) : it->second;
}

bool OrderInFlight(const OrderInfo& order) {
  return order.Status == kOrderInFlight && order.TextMsg == kOrderInFlightText;
}

bool OrderCardsCommitted(const OrderInfo& order) {
  return !order.SendMsg.empty() && order.SendMsg != kIgnoredDelivery;
}

String OrderStateText(const OrderInfo& order) {
  // Short enough for the list's narrow state column; the reason stands beside it.
  if (OrderInFlight(order)) return "确认中";
  if (order.Status > kOrderRefused && order.Status != 10004) return "失败";
  return GetOrderStatusText(order.Status);
}

bool OrderDeleteAsks(const OrderInfo& order) {
  return OrderCardsCommitted(order) && order.Status != kOrderDone && order.Status != kOrderClosed;
}

namespace {
String inFlightRefusal(const String& orderId, const char* action) {
  return "订单" + orderId + "的发货结果正在向淘宝确认，不能" + action + "。";
}
}  // namespace

String OrderResetInFlightText(const String& orderId) {
  return inFlightRefusal(orderId, "重置为待处理");
}

String OrderDeleteInFlightText(const String& orderId) { return inFlightRefusal(orderId, "删除"); }

String SentMark(const String& orderId) { return "已发货：订单号：" + orderId; }

namespace {
// The guards of a reset and a delete: never an order in flight; a fresh start only for an
// order whose delivery committed no card texts; a resend only for one whose did; a delete
// without the seller's confirmation only where OrderDeleteAsks does not hold.
const char* const kNotInFlight = " and not (`status` = ? and `text_msg` = ?)";
const char* const kNoCards = " and `send_msg` in ('', ?)";
const char* const kWithCards = " and `send_msg` not in ('', ?)";
const char* const kDeleteWithoutAsking = " and (`send_msg` in ('', ?) or `status` in (?, ?))";

// Why a guarded write changed no row, from the order as it is now.
SqlError unchangedBecause(SqlOp& db, int32_t id, const char* action,
                          const std::function<String(const OrderInfo&)>& otherwise) {
  OrderInfo now;
  SqlError read =
      db.QueryRow("select order_id, status, text_msg, send_msg from `orders` where `id`=?", {id})
          .Scan(now.OrderId, now.Status, now.TextMsg, now.SendMsg);
  if (read.IsNoRow()) return SqlError("订单不存在（ID：" + std::to_string(id) + "）");
  if (read) return read;
  if (OrderInFlight(now)) return SqlError(inFlightRefusal(now.OrderId, action));
  return SqlError(otherwise(now));
}
}  // namespace

SqlError Order::Reset(int32_t id, ResetChoice choice) {
  auto [db, err] = OpenDb();
  if (err) return err;
  // The goods lines, the time and the card items already sent stay.
  std::string sql;
  SqlArgs args;
  switch (choice) {
    case ResetChoice::Fresh:
    case ResetChoice::NewCards:
      sql = "update `orders` set `status`=1 , `text_msg`='' , `send_msg`='' where `id`=?";
      args = {id, kOrderInFlight, kOrderInFlightText};
      sql += kNotInFlight;
      if (choice == ResetChoice::Fresh) {
        sql += kNoCards;
        args.emplace_back(kIgnoredDelivery);
      }
      break;
    case ResetChoice::StoredText:
      sql = "update `orders` set `status`=? , `text_msg`=? where `id`=?";
      args = {kOrderInFlight, kOrderInFlightText, id, kOrderInFlight, kOrderInFlightText};
      sql += kNotInFlight;
      sql += kWithCards;
      args.emplace_back(kIgnoredDelivery);
      break;
  }
  auto [result, update] = db->Exec(sql, args);
  if (!update && result.RowsAffected != 1) {
    update = unchangedBecause(*db, id, "重置为待处理", [](const OrderInfo& now) -> String {
      if (OrderCardsCommitted(now)) return "订单" + now.OrderId + "的卡密已经发出，未重置。";
      return "订单" + now.OrderId + "没有已保存的发货内容，未重新提交。";
    });
  }
  db->Close();
  return update;
}

namespace {
// The guarded delete of the order's row, then its goods lines; why nothing was deleted when
// the guard held it.
SqlError deleteRows(SqlOp& tx, int32_t id, const std::string& sql, const SqlArgs& args) {
  auto [result, failure] = tx.Exec(sql, args);
  if (failure) return failure;
  if (result.RowsAffected != 1) {
    return unchangedBecause(tx, id, "删除", [](const OrderInfo& now) -> String {
      return "订单" + now.OrderId + "的卡密已经发出，未删除。";
    });
  }
  return tx.Exec("delete from `order_goods` where `o_id`=?", {id}).second;
}
}  // namespace

SqlError Order::Del(int32_t id, DeleteChoice choice) {
  // The delete is remembered in the record of deleted orders, which the start may not have
  // been able to add yet.
  if (SqlError pending = FinishStartSteps(StartStep::DeletedOrders)) return pending;
  auto [db, err] = OpenDb();
  if (err) return err;
  // Both deletes or neither; the order's row only while no delivery holds it (a delivery
  // between its claim and its commit holds the write lock, so the delete waits and then
  // finds the order in flight).
  std::string sql = std::string("delete from `orders` where `id`=?") + kNotInFlight;
  SqlArgs args = {id, kOrderInFlight, kOrderInFlightText};
  if (choice == DeleteChoice::Unsent) {
    sql += kDeleteWithoutAsking;
    args.insert(args.end(), {kIgnoredDelivery, kOrderDone, kOrderClosed});
  }
  auto [tx, failure] = db->Begin();
  if (!failure) {
    // An order whose delivery committed is remembered by its number, so that the paid list
    // never hands it to discovery as new again (a fixed-text order leaves no other trace).
    failure = tx->Exec("insert or ignore into `deleted_order` (`order_id`) select `order_id` "
                       "from `orders` where `id`=?" + std::string(kWithCards),
                       {id, kIgnoredDelivery})
                  .second;
    if (!failure) failure = deleteRows(*tx, id, sql, args);
    if (failure) {
      tx->Rollback();
    } else {
      failure = tx->Commit();
    }
  }
  db->Close();
  return failure;
}

std::vector<JsonMap> Order::GetValueByLstResult(const std::vector<OrderInfo>& lst) {
  std::vector<JsonMap> maps;
  for (const OrderInfo& order : lst) {
    JsonMap map;
    map["buyer"] = order.Buyer;
    map["buyer_mail"] = order.BuyerMail;
    map["buyer_ww"] = order.BuyerWW;
    map["id"] = order.Id;
    map["order_id"] = order.OrderId;
    map["order_status"] = order.OrderStatus;
    map["status"] = order.Status;
    map["send_msg"] = order.SendMsg;
    map["text_msg"] = order.TextMsg;
    map["time"] = order.Time.Format("Y-m-d H:i:s");
    JsonArray goods;
    for (const OrderGoodsInfo& line : order.Goods) {
      JsonMap item;
      item["category_id"] = line.CategoryId;
      item["item_id"] = line.ItemId;
      item["name"] = line.Name;
      item["num"] = line.Num;
      goods.Append(item);
    }
    map["goods"] = goods;
    maps.push_back(std::move(map));
  }
  return maps;
}
