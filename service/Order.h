// The order pipeline: orders found on the seller's sold-items list, read from their detail
// and snapshot pages, delivered and marked as shipped, and listed for the windows. One
// process-wide Order object (orderInstance) serves the service cycle and the order list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "basekit/Json.h"
#include "basekit/SqlDB.h"
#include "basekit/SqlError.h"
#include "basekit/String.h"
#include "basekit/Time.h"
#include "store/Category.h"
#include "store/MsgQueue.h"

// The marketplace's state of an order (`orders.order_status`), from the detail page's phrase.
inline constexpr int32_t kMarketUnknown = 0;  // no phrase, or one not in the list
inline constexpr int32_t kMarketWaitPay = 1;  // "宝贝已买下，等待付款。"
inline constexpr int32_t kMarketPaid = 2;  // "买家已付款，等待卖家发货": the only deliverable one
inline constexpr int32_t kMarketShipped = 3;    // "卖家已发货，等待买家确认"
inline constexpr int32_t kMarketCompleted = 9;  // "交易成功"
inline constexpr int32_t kMarketClosed = 10;    // "交易关闭"

// The system's state of an order (`orders.status`).
inline constexpr int32_t kOrderFound = 0;        // on the sold list, not read yet
inline constexpr int32_t kOrderRead = 1;         // read, waiting for delivery
inline constexpr int32_t kOrderDone = 2;         // delivered, or ignored ("忽略")
inline constexpr int32_t kOrderRefused = 10000;  // + code of an Exception of type "order"
inline constexpr int32_t kOrderFailed = 20000;   // + code of any other Exception
// The code of a refusal (type "order") for a delivery text with characters the marketplace
// cannot carry, stored before the entry checks or by another program: nothing is consigned.
inline constexpr int32_t kUncarriedCharsCode = 11;
// From the delivery's commit until the marketplace has confirmed the consignment and the memo
// is written, an order is in flight: this status with kOrderInFlightText as its reason. Each
// cycle settles it from the marketplace's own state.
inline constexpr int32_t kOrderInFlight = kOrderFailed + 3;
inline constexpr const char* kOrderInFlightText = "发货结果确认中";
// An order in flight that the marketplace closed: its cards were committed before the close,
// its unsent buyer messages withdrawn; the reason says how many had gone out.
inline constexpr int32_t kOrderClosed = 10;

struct OrderInfo;
// Whether the order is in flight (its consignment's result still being confirmed).
bool OrderInFlight(const OrderInfo& order);
// Whether the order's delivery committed card texts (its stored text is neither empty nor
// "忽略"): its items are marked and its buyer messages queued.
bool OrderCardsCommitted(const OrderInfo& order);
// Whether the order's cards were committed while the marketplace may still list it as paid
// (its consignment never confirmed, nor the order closed there): deleting it asks first.
bool OrderDeleteAsks(const OrderInfo& order);

// One goods line of an order (`order_goods`).
struct OrderGoodsInfo {
  String ItemId;  // listing number in decimal; "" when the snapshot named none
  String Name;
  int32_t Num = 0;
  String SendMsg;  // never filled or stored
  String TextMsg;
  int32_t CategoryId = 0;  // 0 when the listing is not bound

  bool operator==(const OrderGoodsInfo&) const = default;
};

// One order (`orders`).
struct OrderInfo {
  int32_t Id = 0;
  String OrderId;
  String AlipayId;
  int32_t OrderStatus = kMarketUnknown;
  int32_t Status = kOrderFound;
  std::vector<OrderGoodsInfo> Goods;
  String SendMsg;
  String TextMsg;
  String Buyer;
  String BuyerMail;
  String BuyerWW;
  Time_t Time;

  bool operator==(const OrderInfo&) const = default;
};

class Order {
 public:
  // Delivery: queues one delivered line's text on every channel that the category enables,
  // on the calling thread (inside the delivery's transaction).
  void AddMsg(const OrderInfo& order, const CgInfo& category, const String& text);
  // Reads every order in state 0 from the marketplace and stores it in state 1 with its
  // goods lines; an order that cannot be read stays in state 0.
  void CheckOrders();
  // Records every order number on page 1 of the paid sold orders that is new, in state 0.
  // Raises Exception{"请重新登录", 1, "auth"} when the marketplace shows its login page.
  void CheckSoldOrders();
  // Deletes the order and its goods lines together; reports a failure. Never while it is in
  // flight. Unsent: only an order for which OrderDeleteAsks does not hold. CardsSent (the
  // seller confirmed): any order. Discovery never takes a deleted order whose cards went out
  // for a new one.
  enum class DeleteChoice { Unsent, CardsSent };
  SqlError Del(int32_t id, DeleteChoice choice = DeleteChoice::Unsent);
  // Marks the order as shipped (virtual goods) with the text as the shipping note.
  void Delivary(const String& orderId, const String& text);
  // A page of the stored orders with their goods lines, newest first. status -1 lists every
  // order; page counts from 1 (clamped to the pages there are); pageCount -1 computes it.
  std::vector<OrderInfo> GetLst(int32_t status, int32_t page, int32_t pageSize, int32_t pageCount);
  // The number of pages of pageSize orders (0 for no order, an unreadable count or a page
  // size below 1).
  int32_t GetMaxPage(int32_t status, int32_t pageSize);
  // The order's goods lines in row order, on the given handle (plain or a transaction).
  std::vector<OrderGoodsInfo> GetOrderGoodsListByOrderId(SqlOp& db, int32_t id);
  // The order as its detail page and snapshot pages show it now, or none when they cannot be
  // fetched or read. Raises the "auth" Exception when a page is the login page.
  std::optional<OrderInfo> GetOrderInfo(int32_t id, const String& url);
  // The list as maps for JSON.
  std::vector<JsonMap> GetValueByLstResult(const std::vector<OrderInfo>& lst);
  // Writes the order's SendMsg into the seller's memo on the order. A SendMsg that GBK cannot
  // carry whole is refused ({UncarriedTextReason, kUncarriedCharsCode, "order"}), not posted.
  void Memo(const OrderInfo& order);
  // Puts the order back to be delivered again; reports a failure. Never while it is in flight.
  // Fresh: into state 1 with empty texts, only while its delivery committed no card texts.
  // NewCards (the seller confirmed a second set): the same for any order. StoredText: an order
  // whose cards were committed is put in flight again, so that the next cycle posts its stored
  // text (or records it shipped) and takes no new items.
  enum class ResetChoice { Fresh, NewCards, StoredText };
  SqlError Reset(int32_t id, ResetChoice choice = ResetChoice::Fresh);
  // Delivers every order in state 1.
  void SendOrder();
  // Raises Exception{msg, code, "order"}.
  [[noreturn]] void ThrowOrderException(const String& msg, int32_t code);

  std::vector<MsgQueueNode> msgList;  // emptied at each delivery, never read
};

// The process-wide Order, made on first use (also when two threads ask at once).
Order& orderInstance();

// The display text of an order's system state.
String GetOrderStatusText(int32_t status);
// The order list's words for an order: "确认中" while in flight, "失败" for a failure that
// GetOrderStatusText would show as a bare number; the other states as it gives them.
String OrderStateText(const OrderInfo& order);
// Why the order cannot be reset or deleted now: its consignment's result is still being
// confirmed.
String OrderResetInFlightText(const String& orderId);
String OrderDeleteInFlightText(const String& orderId);
// The mark of a card item sent to the order.
String SentMark(const String& orderId);
