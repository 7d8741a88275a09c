// The front of the order pipeline: new order numbers from the sold-items list, and each new
// order read from its detail and snapshot pages and stored, ready for delivery.
#include <optional>
#include <utility>
#include <vector>

#include "basekit/Time.h"
#include "channels/Notice.h"
#include "service/DeliveryText.h"
#include "service/Exception.h"
#include "service/MyHttp.h"
#include "service/Order.h"
#include "service/OrderPages.h"
#include "service/ServiceState.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/GoodsCategoryMap.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"

namespace {

constexpr int kPageTries = 3;
constexpr int32_t kSecondsBetweenTries = 3;

// The page converted to UTF-8, or none when every try failed in transport. Each failed try
// is followed by the pause, the last one included.
std::optional<String> FetchPage(const String& url, bool logRetries, const HopRule& stayOn = {}) {
  for (int attempt = 0; attempt < kPageTries; ++attempt) {
    auto [body, err] = GetContent(url, stayOn);
    if (!err) return body.GBKToUTF8();
    if (logRetries) trace("Retry", url);
    Sleep(kSecondsBetweenTries);
  }
  return std::nullopt;
}

// The session is no longer logged in: the service must stop.
[[noreturn]] void RaiseRelogin() {
  trace("Need Relogin!");
  serviceRunning = false;
  throw Exception("请重新登录", 1, "auth");
}

// An order number that is not stored but that card items, buyer messages or the record of
// deletes name was deleted after its delivery committed: taken for new, it would be delivered
// a second time.
bool DeliveredBefore(SqlOp& db, const String& orderId) {
  int64_t named = 0;
  checkErr(db.QueryRow("select exists (select 1 from `items` where `send_order_id`=?) or exists "
                       "(select 1 from `msg_queue` where `order_id`=?) or exists "
                       "(select 1 from `deleted_order` where `order_id`=?)",
                       {SentMark(orderId), orderId, orderId})
               .Scan(named));
  return named != 0;
}

String PaidNoticeText(const OrderInfo& order) {
  String text = "买家" + order.Buyer + "已拍下并付款：";
  for (const OrderGoodsInfo& line : order.Goods) {
    text += GoodsSummaryEntry(line.Name, line.Num);
  }
  return text;
}

// Writes one read order with its goods lines in one transaction. A failed begin is raised;
// any failure after it rolls this order back (it stays in state 0) and is consumed.
void StoreScrapedOrder(SqlOp& db, const OrderInfo& order) {
  DbWrite tx(db);
  try {
    checkErr(tx->Exec("update `orders` set `alipay_id`=?, `status` = ? , `order_status` = ? , "
                      "`buyer`=? , `buyer_email`=? , `buyer_ww` = ? , `time` = ? where `id` = ?",
                      {order.AlipayId, order.Status, order.OrderStatus, order.Buyer,
                       order.BuyerMail, order.BuyerWW, Time().ToInt64(), order.Id})
                 .second);
    checkErr(tx->Exec("delete from `order_goods` where `o_id`=?", {order.Id}).second);
    for (const OrderGoodsInfo& line : order.Goods) {
      checkErr(tx->Exec("insert into `order_goods` ( `o_id` , `item_id` , `category_id` , "
                        "`goods_name` , `num` , `text_msg` ) values(?,?,?,?,?,?)",
                        {order.Id, line.ItemId, line.CategoryId, line.Name, line.Num, line.TextMsg})
                   .second);
    }
    // Queued inside the transaction, so it commits or rolls back with the order.
    if (GetSystemConfigInstance()->Get("notice_paid_order") == "1") Notice(PaidNoticeText(order));
    checkErr(tx.Commit());
  } catch (const std::exception& failure) {
    trace("订单保存失败：", failure.what());
  }
}

}  // namespace

Order& orderInstance() {
  static Order* instance = new Order;  // never destroyed: the worker may use it at exit
  return *instance;
}

void Order::CheckSoldOrders() {
  // Until the record of deleted orders is there, an order deleted after its delivery cannot be
  // told from a new one: no number is taken for new. The indexes only make the look-up cheap.
  if (FinishStartSteps(StartStep::DeletedOrders)) return;
  FinishStartSteps();
  DbHandle db;
  std::optional<String> page = FetchPage(SoldItemsUrl(), true);
  if (!page) return;
  if (IsLoginPage(*page)) RaiseRelogin();
  trace("Logon");

  const StringArray links = FindDetailLinks(*page);
  if (links.empty()) {
    trace("无法匹配订单规则");
    return;
  }
  for (const String& link : links) {
    const String orderId = FindOrderNumber(link);
    if (orderId.empty()) {
      trace("无法找到订单ID！URL:", link);
      continue;
    }
    int64_t known = 0;
    if (db->QueryRow("select count(*) as `num` from `orders` where `order_id`=?", {orderId})
            .Scan(known) ||
        known != 0) {
      continue;
    }
    if (DeliveredBefore(*db, orderId)) {
      trace("订单", orderId, "已删除，但它的卡密已经发出，不再当作新订单发货");
      continue;
    }
    checkErr(db->Exec("insert into `orders` (`order_id`,`order_url`,`time`) values( ? , ? , ?)",
                      {orderId, link, Time().ToInt64()})
                 .second);
  }
}

void Order::CheckOrders() {
  DbHandle db;
  GoodsCategoryMap* bindings = GetGoodsCatoryMapInstance();

  // scanNewOrders: the rows first (the cursor closed before any write), then their pages.
  std::vector<std::pair<int32_t, String>> found;
  {
    auto [rows, err] =
        db->Query("select `id`, `order_url` from `orders` where `status` = 0 order by `id` asc");
    checkErr(err);
    while (rows.Next()) {
      int32_t id = 0;
      String url;
      checkErr(rows.Scan(id, url));
      found.emplace_back(id, std::move(url));
    }
    checkErr(rows.Err());
    rows.Close();
  }
  std::vector<OrderInfo> orders;
  for (const auto& [id, url] : found) {
    if (std::optional<OrderInfo> order = GetOrderInfo(id, url)) orders.push_back(std::move(*order));
  }

  for (OrderInfo& order : orders) {
    for (OrderGoodsInfo& line : order.Goods) {
      line.CategoryId = bindings->GetCategoryIdByGoodsId(line.ItemId);
    }
    order.Status = kOrderRead;
    trace("Update Order", order.Id);
    StoreScrapedOrder(*db, order);
  }
}

std::optional<OrderInfo> Order::GetOrderInfo(int32_t id, const String& url) {
  if (!IsOnMarketplaceHost(url)) {
    trace("订单链接不在淘宝的网站上，不读取：", url);
    return std::nullopt;
  }
  // Redirects stay on the marketplace too: another site's page must not pass for the order's.
  std::optional<String> page = FetchPage(url, false, IsOnMarketplaceHost);
  if (!page) return std::nullopt;
  if (IsLoginPage(*page)) RaiseRelogin();

  const OrderDetailPage detail = ReadOrderDetail(*page);
  // A page that shows neither is no detail page (an error page, a changed layout): storing it
  // as read would hand an empty order to the delivery.
  if (!detail.HasState && detail.Snapshots.empty()) {
    trace("订单详情页无法识别：", url);
    return std::nullopt;
  }

  OrderInfo order;
  order.Id = id;
  order.OrderStatus = detail.OrderStatus;
  for (const SnapshotLink& snapshot : detail.Snapshots) {
    if (!IsOnSnapshotHost(snapshot.Url)) {
      // Read without this line, the order would ship without goods it was paid for: it waits.
      trace("商品快照不在淘宝的网站上，不读取：", snapshot.Url);
      return std::nullopt;
    }
    // Every hop on the trade hosts: a page elsewhere must not name the listing.
    auto [body, err] = GetContent(snapshot.Url, IsOnSnapshotHost);
    if (err) {
      // Only this order waits for the next cycle; the others go on.
      trace("无法获取商品快照：", snapshot.Url, " ", err->what());
      return std::nullopt;
    }
    const String snapshotPage = body.GBKToUTF8();
    if (IsLoginPage(snapshotPage)) RaiseRelogin();
    OrderGoodsInfo line;
    line.Name = snapshot.Name;
    line.ItemId = ReadListingNumber(snapshotPage);
    order.Goods.push_back(std::move(line));
  }
  for (size_t i = 0; i < order.Goods.size() && i < detail.Counts.size(); ++i) {
    order.Goods[i].Num = detail.Counts[i];
  }
  order.Buyer = detail.Buyer;
  order.BuyerMail = detail.BuyerMail;
  order.BuyerWW = detail.BuyerWW;
  order.AlipayId = detail.AlipayId;
  order.OrderId = detail.OrderId;
  return order;
}

std::vector<OrderGoodsInfo> Order::GetOrderGoodsListByOrderId(SqlOp& db, int32_t id) {
  auto [rows, err] = db.Query(
      "select `item_id`,`category_id`,`goods_name`,`num`,`text_msg` from `order_goods` where "
      "`o_id`=?",
      {id});
  checkErr(err);
  std::vector<OrderGoodsInfo> lines;
  while (rows.Next()) {
    OrderGoodsInfo line;
    // As text: a line whose snapshot named no listing holds "" and must still read back.
    checkErr(rows.Scan(line.ItemId, line.CategoryId, line.Name, line.Num, line.TextMsg));
    lines.push_back(std::move(line));
  }
  checkErr(rows.Err());
  rows.Close();
  return lines;
}
