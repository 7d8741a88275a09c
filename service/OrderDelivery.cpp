// Delivering the orders that are read and waiting (state 1): each is checked against the
// marketplace again, its goods are taken from stock and composed into texts, its buyer
// messages queued, and it is marked as shipped with a memo. What the marketplace must tell
// (the order's state, the consign page) is read first; then one short transaction of local
// work claims the order from state 1 and commits right before the consignment post with the
// order in flight (20003, "发货结果确认中"), so that a card item is never sold twice: from the
// commit on, a failure is stored with the order but never returns its items to stock. Only the
// marketplace's own refusal makes a failure final; an order whose answer never came stays in
// flight, and every cycle first settles the orders in flight from the marketplace's state.
// A goods line whose text would hold characters the marketplace cannot carry (stored before
// the entry checks, or by another program) is refused before any of its items is marked, and
// the consign form and the memo check the text again where it leaves: nothing goes out altered.
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "basekit/Clock.h"
#include "basekit/Error.h"
#include "basekit/Json.h"
#include "basekit/Log.h"
#include "basekit/Time.h"
#include "channels/Notice.h"
#include "service/Consign.h"
#include "service/DeliveryText.h"
#include "service/Exception.h"
#include "service/Order.h"
#include "service/OrderDelivery.h"
#include "service/ServiceState.h"
#include "store/BlackList.h"
#include "store/Category.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/Item.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"

namespace {
constexpr int32_t kCardCategory = 1;
constexpr int32_t kFixedTextCategory = 2;

// The delivered order's write: tried again on a busy database or a write error, since the
// marketplace has shipped the order already.
constexpr int kDoneAttempts = 3;
constexpr std::chrono::milliseconds kDonePause{500};

// One order on its way through the delivery.
struct Delivery {
  OrderInfo order;
  String goodsSummary;    // every goods line, delivered or not, for the notices
  String notice;          // the success or failure notice, queued after the delivery
  String shortageNotice;  // queued after the rollback, so that it is kept
};

bool settingOn(const String& key) { return GetSystemConfigInstance()->Get(key) == "1"; }

// A JSON object; a text that is none raises the decoder's error (not an Exception).
JsonMap decodeObject(const String& text) {
  JsonMap map;
  const String err = JsonString(text).JsonDecode(map);
  if (!err.empty()) throw Error(err);
  return map;
}

std::optional<double> jsonNumber(const JsonMap& map, const String& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  const JsonValue& v = it->second;
  if (const double* f = v.Float()) return *f;
  if (const int64_t* i = v.Int()) return static_cast<double>(*i);
  if (const uint64_t* u = v.Uint64()) return static_cast<double>(*u);
  if (const uint32_t* n = v.NarrowUint()) return *n;
  return std::nullopt;
}

bool switchOn(const JsonMap& ext, const String& key) { return jsonNumber(ext, key) == 1.0; }

void execOrThrowException(SqlOp& db, std::string_view sql, const SqlArgs& args) {
  ThrowExceptionWhenError(db.Exec(sql, args).second);
}

// The orders in state 1 as the marketplace shows them now, oldest first, with their stored
// order numbers; an order whose page cannot be read waits for the next cycle.
std::vector<OrderInfo> scanReadyOrders(Order& orders, SqlOp& db) {
  struct ReadyRow {
    int32_t id = 0;
    String orderId;
    String url;
  };
  std::vector<ReadyRow> ready;
  {
    auto [rows, err] = db.Query(
        "select `id`, `order_id` , `order_url` from `orders` where `status` = 1 order by `id` "
        "asc");
    checkErr(err);
    while (rows.Next()) {
      ReadyRow row;
      checkErr(rows.Scan(row.id, row.orderId, row.url));
      ready.push_back(std::move(row));
    }
    checkErr(rows.Err());
    rows.Close();
  }
  std::vector<OrderInfo> found;
  for (const ReadyRow& row : ready) {
    std::optional<OrderInfo> info = orders.GetOrderInfo(row.id, row.url);
    if (!info) continue;
    info->OrderId = row.orderId;
    found.push_back(std::move(*info));
  }
  return found;
}

// Refuses a goods line whose text would hold characters the marketplace cannot carry (text
// stored before the entry checks, or by another program), naming the category and everything
// wrong in the line at once; before any of its items is marked.
void refuseUncarried(Order& orders, const CgInfo& category, const OrderGoodsInfo& goods,
                     const String& goodsTpl, const String& cardTpl,
                     const std::vector<ItemInfo>& items) {
  const std::vector<UncarriedChars> found =
      UncarriedLineChars(goods.Name, category.Type, goodsTpl, cardTpl, items);
  if (!found.empty()) {
    orders.ThrowOrderException(UncarriedLineReason(category.Name, found), kUncarriedCharsCode);
  }
}

// A card-item line: takes the line's items (and marks them when `take`), gives its text.
String cardLine(Order& orders, const CgInfo& category, const JsonMap& tpl,
                const OrderGoodsInfo& goods, Delivery& d, bool take) {
  // A count that could not be read must not ship the order without the goods paid for.
  if (goods.Num < 1) orders.ThrowOrderException("发货失败：无法读取购买数量", 8);
  Item& store = GetItemInstance();
  std::vector<ItemInfo> items = store.GetEnableItemByCgId(category.Id, goods.Num);
  const bool noticeStore = settingOn("notice_store_enable");
  const bool shortage = items.size() < static_cast<size_t>(goods.Num);
  if (shortage && noticeStore) {
    d.shortageNotice = ShortageNotice(goods.Name, static_cast<int64_t>(items.size()), goods.Num);
  }
  const String goodsTpl = TemplateText(tpl, "GoodsTpl");
  const String cardTpl = TemplateText(tpl, "CardTpl");
  // What the seller must mend is named whatever the stock, the shortage notice going too.
  refuseUncarried(orders, category, goods, goodsTpl, cardTpl, items);
  if (shortage) orders.ThrowOrderException("库存不足", 0);
  for (ItemInfo& item : items) {
    item.SendOrderId = SentMark(d.order.OrderId);
    if (take) ThrowExceptionWhenError(store.MarkSent(item, noticeStore));
  }
  return CardLineText(goods.Name, goodsTpl, CardTexts(cardTpl, items));
}

// A fixed-text line's text.
String fixedLine(Order& orders, const CgInfo& category, const JsonMap& tpl,
                 const OrderGoodsInfo& goods) {
  const String goodsTpl = TemplateText(tpl, "GoodsTpl");
  refuseUncarried(orders, category, goods, goodsTpl, "", {});
  return FixedLineText(goods.Name, goodsTpl);
}

// The texts of the order's deliverable lines, with every refusal of a line. Run twice: first
// as a trial on the plain handle, before the transaction (nothing written; each line read is
// added to the goods summary), then inside the transaction, where `take` marks the card items
// and queues the buyer's messages.
std::vector<String> composeLines(Order& orders, SqlOp& db, Category& categories, Delivery& d,
                                 bool take) {
  const std::vector<OrderGoodsInfo> lines = orders.GetOrderGoodsListByOrderId(db, d.order.Id);
  if (take) orders.msgList.clear();
  std::vector<String> lineTexts;
  for (const OrderGoodsInfo& goods : lines) {
    if (!take) d.goodsSummary += GoodsSummaryEntry(goods.Name, goods.Num);
    if (goods.CategoryId == 0) continue;
    const std::optional<CgInfo> category = categories.GetById(goods.CategoryId);
    if (!category || category->Id == 0 || category->Flg == 0) continue;
    const JsonMap tpl = decodeObject(category->Tpl);
    limitCheck(*category, d.order, goods);
    String text;
    if (category->Type == kCardCategory) {
      text = cardLine(orders, *category, tpl, goods, d, take);
    } else if (category->Type == kFixedTextCategory) {
      text = fixedLine(orders, *category, tpl, goods);
    } else {
      continue;
    }
    lineTexts.push_back(text);
    if (take) orders.AddMsg(d.order, *category, text);
  }
  return lineTexts;
}

// Before the transaction, everything that may need the marketplace or refuse the order: the
// state check, a trial of the lines and, when a line would be delivered, the consign page
// read and its form checked. None for an order that delivers nothing (no consignment).
std::optional<ConsignPage> planDelivery(Order& orders, SqlOp& db, Category& categories,
                                        Delivery& d) {
  if (d.order.OrderStatus != kMarketPaid) orders.ThrowOrderException("错误的订单状态", 4);
  if (composeLines(orders, db, categories, d, false).empty()) return std::nullopt;
  return ReadConsignPage(d.order.OrderId);
}

// What the transaction came to.
enum class Composed {
  Ignored,    // nothing to deliver: stored as done
  Delivered,  // lines delivered: the form is ready to post
  Taken,      // the order is no longer in state 1 (another deliverer has it): untouched
  Changed,    // a line became deliverable after the consign page was read: next cycle
};

// Inside the transaction, local work only: the order claimed from state 1 (exactly one row),
// the lines composed (items marked, messages queued) and the texts stored with the status of
// an unanswered consignment.
Composed composeDelivery(Order& orders, SqlOp& tx, Category& categories, Delivery& d,
                         const std::optional<ConsignPage>& page, ConsignForm& form) {
  OrderInfo& order = d.order;
  auto [claimed, err] = tx.Exec("update `orders` set `status` = ? where `id`=? and `status` = ?",
                                {kOrderDone, order.Id, kOrderRead});
  ThrowExceptionWhenError(err);
  if (claimed.RowsAffected != 1) return Composed::Taken;

  const std::vector<String> lineTexts = composeLines(orders, tx, categories, d, true);
  order.TextMsg = OrderDeliveryText(lineTexts);
  order.SendMsg = order.TextMsg;
  const bool delivered = !lineTexts.empty();
  if (delivered && !page) return Composed::Changed;

  const int32_t status = delivered ? kOrderInFlight : kOrderDone;
  const String shown = delivered ? String(kOrderInFlightText) : order.TextMsg;
  execOrThrowException(
      tx, "update `orders` set `status` = ? , `text_msg`=? , `send_msg`=? , `time`=? where `id`=?",
      {status, shown, order.SendMsg, Time().ToInt64(), order.Id});
  if (!delivered) return Composed::Ignored;
  form = CompleteConsignForm(*page, order.SendMsg);
  return Composed::Delivered;
}

// The condition that the order is still in the state the delivery left it in: state 1 before
// the commit, in flight after it.
std::pair<std::string, SqlArgs> stillIn(int32_t fromStatus) {
  if (fromStatus == kOrderInFlight) {
    return {" and `status` = ? and `text_msg` = ?", {kOrderInFlight, kOrderInFlightText}};
  }
  return {" and `status` = ?", {fromStatus}};
}

// Stores a refusal with the order, outside any transaction, and prepares its notice; only
// while the order is still in the state the delivery left it in (fromStatus), so a failure
// never overwrites what another deliverer or the seller did meanwhile.
void storeFailure(SqlOp& db, Delivery& d, const Exception& refusal, int32_t fromStatus) {
  const int32_t status = (refusal.Type == "order" ? kOrderRefused : kOrderFailed) + refusal.Code;
  auto [guard, guardArgs] = stillIn(fromStatus);
  SqlArgs args = {status, refusal.Msg, Time().ToInt64(), d.order.Id};
  args.insert(args.end(), guardArgs.begin(), guardArgs.end());
  auto [result, err] = db.Exec(
      "update `orders` set `status` = ? , `text_msg` = ? , `time`=?  where `id`=?" + guard, args);
  checkErr(err);
  if (result.RowsAffected == 1 && settingOn("notice_failed_order")) {
    d.notice = FailureNotice(d.order.OrderId, refusal.Msg, d.goodsSummary);
  }
}

// A refusal before the commit: stored with the order (still in state 1), the shortage notice
// queued. Any other failure is passed on with nothing stored.
void refuseOrder(SqlOp& db, Delivery& d, std::exception_ptr failure) {
  const std::optional<Exception> refusal = CatchException(failure);
  storeFailure(db, d, *refusal, kOrderRead);
  if (!d.shortageNotice.empty()) Notice(d.shortageNotice);
}

// A failure after the commit: the marketplace's refusal is stored with the order for good; a
// transport failure (no answer, a cut one) leaves it in flight, to be settled from the
// marketplace's state in the next cycle. The order's items stay marked, its messages queued.
void afterCommitFailure(SqlOp& db, Delivery& d, std::exception_ptr failure) {
  try {
    if (const std::optional<Exception> refusal = CatchException(failure)) {
      storeFailure(db, d, *refusal, kOrderInFlight);
    }
  } catch (const SqlError&) {
    throw;
  } catch (const std::exception& transport) {
    trace("订单", d.order.OrderId, "的发货结果未能确认，下次再查：", transport.what());
  }
}

bool retryable(const SqlError& err) {
  const int32_t primary = err.Code() & 0xff;
  return primary == 5 || primary == 6 || primary == 10 || primary == 13;  // busy, locked, I/O, full
}

// The delivered order: state 2 with its text, only from in flight. Tried again on a busy
// database or a write error; when that still fails the order stays in flight and the next
// cycle records it from the marketplace's state. True when it was stored.
bool storeDelivered(SqlOp& db, const Delivery& d) {
  for (int attempt = 1;; ++attempt) {
    auto [result, err] =
        db.Exec("update `orders` set `status` = ? , `text_msg` = ? , `time`=? where `id`=? and "
                "`status` = ? and `text_msg` = ?",
                {kOrderDone, d.order.TextMsg, Time().ToInt64(), d.order.Id, kOrderInFlight,
                 kOrderInFlightText});
    if (!err) return result.RowsAffected == 1;
    trace("订单", d.order.OrderId, "的发货状态未能保存：", err.Message());
    if (attempt == kDoneAttempts || !retryable(err)) return false;
    CurrentClock().SleepFor(kDonePause);
  }
}

// The consignment accepted: the memo written, then the order delivered. True when stored.
bool finishShipped(Order& orders, SqlOp& db, Delivery& d) {
  try {
    orders.Memo(d.order);
  } catch (...) {
    afterCommitFailure(db, d, std::current_exception());
    return false;
  }
  return storeDelivered(db, d);
}

// After the commit: the consignment post, then the memo and the delivered state. True when
// all succeeded.
bool consignOrder(Order& orders, SqlOp& db, Delivery& d, const ConsignForm& form) {
  try {
    PostConsignment(form);
  } catch (...) {
    afterCommitFailure(db, d, std::current_exception());
    return false;
  }
  return finishShipped(orders, db, d);
}

// An order in flight that the marketplace closed: its cards went out before the close, so it
// is told as closed, not as refused, and its buyer messages not yet sent are withdrawn in the
// same write, only while it is still in flight.
void closeInFlight(SqlOp& db, Delivery& d) {
  DbWrite tx(db);
  const MsgQueue::Withdrawal messages = GetMsgQueueInstance().WithdrawOrder(d.order.OrderId);
  const String reason = ClosedInFlightText(messages.gone, messages.withdrawn);
  auto [guard, guardArgs] = stillIn(kOrderInFlight);
  SqlArgs args = {kOrderClosed, reason, Time().ToInt64(), d.order.Id};
  args.insert(args.end(), guardArgs.begin(), guardArgs.end());
  auto [result, err] = tx->Exec(
      "update `orders` set `status` = ? , `text_msg` = ? , `time`=?  where `id`=?" + guard, args);
  checkErr(err);
  if (result.RowsAffected != 1) return;  // rolled back: the messages stay as they were
  checkErr(tx.Commit());
  if (settingOn("notice_failed_order")) {
    d.notice = FailureNotice(d.order.OrderId, reason, d.goodsSummary);
  }
}

// One order in flight, as the marketplace shows it now: shipped there → delivered with its
// stored text, the memo written again (its page does not show whether it is there); still
// waiting for shipment → the stored text posted again, no new items; closed → closed. Any
// other state, or a page that cannot be read, leaves it in flight.
void settleInFlight(Order& orders, SqlOp& db, Delivery& d) {
  bool delivered = false;
  switch (d.order.OrderStatus) {
    case kMarketShipped:
    case kMarketCompleted:
      delivered = finishShipped(orders, db, d);
      break;
    case kMarketPaid:
      try {
        const ConsignPage page = ReadConsignPage(d.order.OrderId);
        delivered = consignOrder(orders, db, d, CompleteConsignForm(page, d.order.SendMsg));
      } catch (...) {
        afterCommitFailure(db, d, std::current_exception());
      }
      break;
    case kMarketClosed:
      closeInFlight(db, d);
      break;
    default:
      trace("订单", d.order.OrderId, "的淘宝状态无法识别，发货结果下次再查");
  }
  if (delivered && settingOn("notice_success_order")) {
    d.notice = SuccessNotice(d.order.OrderId, d.goodsSummary);
  }
}

// Every order in flight, oldest first, settled from the marketplace.
void reconcileInFlight(Order& orders, SqlOp& db) {
  struct FlightRow {
    int32_t id = 0;
    String orderId;
    String url;
    String sendMsg;
  };
  std::vector<FlightRow> flying;
  {
    auto [rows, err] = db.Query(
        "select `id`, `order_id`, `order_url`, `send_msg` from `orders` where `status` = ? and "
        "`text_msg` = ? order by `id` asc",
        {kOrderInFlight, kOrderInFlightText});
    checkErr(err);
    while (rows.Next()) {
      FlightRow row;
      checkErr(rows.Scan(row.id, row.orderId, row.url, row.sendMsg));
      flying.push_back(std::move(row));
    }
    checkErr(rows.Err());
    rows.Close();
  }
  for (const FlightRow& row : flying) {
    std::optional<OrderInfo> info = orders.GetOrderInfo(row.id, row.url);
    if (!info) continue;
    Delivery d;
    d.order = std::move(*info);
    d.order.OrderId = row.orderId;
    d.order.SendMsg = row.sendMsg;
    d.order.TextMsg = row.sendMsg;
    for (const OrderGoodsInfo& goods : orders.GetOrderGoodsListByOrderId(db, row.id)) {
      d.goodsSummary += GoodsSummaryEntry(goods.Name, goods.Num);
    }
    settleInFlight(orders, db, d);
    if (!d.notice.empty()) Notice(d.notice);
  }
}

// One order: what it needs from the marketplace, then its short transaction, then its
// consignment.
void deliverOrder(Order& orders, SqlOp& db, Category& categories, Delivery& d) {
  std::optional<ConsignPage> page;
  try {
    page = planDelivery(orders, db, categories, d);
  } catch (...) {
    refuseOrder(db, d, std::current_exception());
    return;
  }
  auto [tx, err] = db.Begin();
  if (err) {
    trace("Begin", err.Message());
    return;
  }
  ConsignForm form;
  Composed composed = Composed::Taken;
  std::exception_ptr failure;
  try {
    composed = composeDelivery(orders, *tx, categories, d, page, form);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure || composed == Composed::Taken || composed == Composed::Changed) {
    if (SqlError rollbackErr = tx->Rollback()) trace("Rollback", rollbackErr.Message());
    if (failure) refuseOrder(db, d, failure);
    if (composed == Composed::Changed) trace("订单", d.order.OrderId, "的发货内容已改变，下次再发");
    return;
  }
  // A failed commit is rolled back and passed on: the order stays in state 1, unposted.
  checkErr(tx->Commit());
  if (composed == Composed::Delivered && !consignOrder(orders, db, d, form)) return;
  if (settingOn("notice_success_order")) {
    d.notice = SuccessNotice(d.order.OrderId, d.goodsSummary);
  }
}
}  // namespace

void limitCheck(const CgInfo& category, const OrderInfo& order, const OrderGoodsInfo& goods) {
  const JsonMap ext = category.Ext.empty() ? JsonMap() : decodeObject(category.Ext);
  const std::optional<double> limitNumber = jsonNumber(ext, "LimitNumber");
  if (!limitNumber) return;
  const double limit = std::trunc(*limitNumber);
  if (limit > 0 && goods.Num > limit) ThrowException("发货失败：单件购买限制", 5);
  BlackList blackList = CreateBlackListInstance();
  const bool listed = blackList.IsInList(order.Buyer);
  blackList.Close();
  if (listed) ThrowException("发货失败：黑名单限制", 6);
}

void Order::SendOrder() {
  Category* categories = GetCategoryInstance();
  DbHandle db;
  reconcileInFlight(*this, *db);
  for (OrderInfo& order : scanReadyOrders(*this, *db)) {
    Delivery d;
    d.order = std::move(order);
    deliverOrder(*this, *db, *categories, d);
    if (!d.notice.empty()) Notice(d.notice);
  }
}

void Order::AddMsg(const OrderInfo& order, const CgInfo& category, const String& text) {
  JsonMap ext;
  if (!JsonString(category.Ext).JsonDecode(ext).empty()) return;
  const String nick = sellerNick.Get();
  String imSender = GetSystemConfigInstance()->Get("ww_sender");
  if (imSender.empty()) imSender = nick;
  trace(ext.JsonEncode().Json);
  MsgQueue& queue = GetMsgQueueInstance();
  auto message = [&](int32_t type, const String& to, const String& from, const String& alipayId) {
    MsgQueueNode node;
    node.Msg = text;
    node.To = to;
    node.From = from;
    node.OrderId = order.OrderId;
    node.AlipayId = alipayId;
    node.Type = type;
    return node;
  };
  if (switchOn(ext, "WW") && !imSender.empty()) {
    LogLine("旺旺发货");
    queue.Push(message(2, order.BuyerWW, imSender, ""));
  }
  if (switchOn(ext, "Email")) {
    LogLine("EMAIL发货");
    queue.Push(message(1, order.BuyerMail, "", ""));
  }
  if (switchOn(ext, "Web") && !nick.empty()) {
    LogLine("提卡网址发货");
    queue.Push(message(0, order.Buyer, nick, order.AlipayId));
  }
}
