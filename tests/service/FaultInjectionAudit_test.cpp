// The crash test's audit must see each kind of broken delivery: starting from the state of
// two correctly delivered orders and one refused for lack of stock, each case breaks one
// thing and expects the audit to name it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/service/FaultInjectionAudit.h"

namespace {

// The card text goes in the field the audit scans in consignments; Memo adds a flag field the
// audit never reads.
FakeFormPost Post(const std::string& orderId, const std::string& text) {
  return {orderId, {{"_fmw.n._0.g", text}}};
}

FakeFormPost Memo(const std::string& orderId, const std::string& text) {
  return {orderId, {{"memo", text}, {"flag", "1"}}};
}

// Order 1 took K1 and K2 (two lines), order 2 took K3, order 3 was refused (status 10000).
AuditInput Delivered() {
  AuditInput in;
  // Fields in order are id, card items, goods lines, shipped now and was paid; order 3 was paid
  // and scripted to take one card but never shipped, and since its status 10000 is not committed
  // and it holds no items, no check fires for it.
  in.scripted = {{"1", 2, 2, true, true}, {"2", 1, 1, true, true}, {"3", 1, 1, false, true}};
  in.orders = {{"1", 2, "K1;\r\nK2;\r\n"}, {"2", 2, "K3;\r\n"}, {"3", 10000, ""}};
  in.items = {{1, "K1", kAuditSentMark + "1"},
              {1, "K2", kAuditSentMark + "1"},
              {1, "K3", kAuditSentMark + "2"},
              {1, "K4", ""}};
  // One unsent item (K4) of four in category 1, the counts the final stock check derives from the
  // items.
  in.categories = {{1, 1, 4}};
  // The message without an order id is skipped by every message check, so its card K4 still being
  // in stock raises nothing.
  in.messages = {{"1", 0, "K1;"}, {"1", 0, "K2;"}, {"2", 0, "K3;"}, {"", 1, "K4;"}};
  in.consignments = {Post("1", "K1;\r\nK2;\r\n"), Post("2", "K3;\r\n")};
  in.memos = {Memo("1", "K1;\r\nK2;\r\n"), Memo("2", "K3;\r\n")};
  return in;
}

struct Breakage {
  const char* name;
  std::function<void(AuditInput&)> change;
  const char* expected;  // a piece of the violation text
};

// Order 2 closed at the marketplace while in flight: its consignment never arrived.
AuditInput ClosedInFlight() {
  // Status 10 counts as committed, so order 2 keeps K3 marked and its one message; closedNow
  // excuses the missing consignment and memo that the pop_back calls remove.
  AuditInput in = Delivered();
  in.scripted[1].shippedNow = false;
  in.scripted[1].closedNow = true;
  in.orders[1].status = 10;
  in.consignments.pop_back();
  in.memos.pop_back();
  return in;
}

// Each case, applied to the clean state, is named by the audit.
void ExpectEachNamed(AuditInput (*clean)(), const std::vector<Breakage>& cases) {
  // Each case starts from a fresh clean state, so changes never add up; other violations may
  // appear alongside the expected one.
  for (const Breakage& c : cases) {
    AuditInput in = clean();
    c.change(in);
    const std::vector<std::string> found = AuditDeliveries(in);
    bool named = false;
    for (const std::string& v : found) named = named || v.find(c.expected) != std::string::npos;
    EXPECT_TRUE(named) << c.name << ": " << ::testing::PrintToString(found);
  }
}

TEST(FaultInjectionAudit, CleanDeliveriesPass) {
  EXPECT_TRUE(AuditDeliveries(Delivered()).empty());
  EXPECT_TRUE(AuditDeliveries(ClosedInFlight()).empty());
}

TEST(FaultInjectionAudit, NamesEveryBrokenPromiseOfAClose) {
  // Order 2 at status 10004 still holds K3, and 10004 is at least 10000, so the audit words it as
  // a refusal rather than an uncommitted hold.
  const std::vector<Breakage> cases = {
      {"closed in flight shown as refused",
       [](AuditInput& in) { in.orders[1].status = 10004; },
       "order 2: shown as refused though its cards went out"},
      {"closed with a message still waiting",
       [](AuditInput& in) { in.messages[2].waiting = true; },
       "order 2: closed at the marketplace with buyer messages still waiting"},
      {"shown closed but open", [](AuditInput& in) { in.scripted[1].closedNow = false; },
       "order 2: shown as closed but open at the marketplace"},
  };
  ExpectEachNamed(ClosedInFlight, cases);
}

TEST(FaultInjectionAudit, NamesEveryBrokenPromise) {
  const std::vector<Breakage> cases = {
      {"item in two orders' texts", [](AuditInput& in) { in.orders[1].sendMsg += "K1;\r\n"; },
       "went to the orders 1, 2"},
      {"item posted to another order", [](AuditInput& in) { in.memos.push_back(Memo("3", "K2;")); },
       "was sent item K2 of order 1"},
      {"marked item missing from its text",
       [](AuditInput& in) { in.orders[0].sendMsg = "K1;\r\n"; }, "K2 is not in its stored text"},
      {"item back in stock after delivery", [](AuditInput& in) { in.items[2].sendOrderId = ""; },
       "K3 is back in stock but was delivered"},
      {"shipped, delivery rolled back",
       [](AuditInput& in) {
         // Every trace of order 2's delivery is undone while the script still says it shipped, so
         // with status 10004 and no item marked the audit reports the loss.
         in.orders[1].status = 10004;
         in.items[2].sendOrderId = "";
         in.orders[1].sendMsg = "";
         in.messages.erase(in.messages.begin() + 2);
         in.consignments.pop_back();
         in.memos.pop_back();
       },
       "shipped on the marketplace without its delivery stored"},
      {"success never consigned",
       [](AuditInput& in) {
         // Status 2 stays while the consignment is gone and the script says unshipped.
         in.scripted[1].shippedNow = false;
         in.consignments.pop_back();
       },
       "shown as delivered but never shipped"},
      {"back at state 1 with items", [](AuditInput& in) { in.orders[1].status = 1; },
       "holds items while its delivery did not commit"},
      {"never ended", [](AuditInput& in) { in.orders[2].status = 0; }, "never ended"},
      {"not stored", [](AuditInput& in) { in.orders.pop_back(); }, "order 3: never stored"},
      {"committed without its items",
       [](AuditInput& in) {
         // 20003 counts as committed, but order 3 holds none of its one scripted card item.
         in.orders[2].status = 20003;
         in.scripted[2].shippedNow = false;
       },
       "committed without all its items"},
      {"message for goods back in stock",
       [](AuditInput& in) {
         // Order 3 has no items marked, so one queued message for it is already too many.
         in.messages.push_back({"3", 0});
       },
       "has buyer messages though its items are in stock"},
      {"message queued twice",
       [](AuditInput& in) {
         // A second message gives order 2 two queued messages against its one goods line.
         in.messages.push_back({"2", 0});
       },
       "has 2 buyer messages for 1 lines"},
      {"shipped, left in flight", [](AuditInput& in) { in.orders[1].status = 20003; },
       "shipped on the marketplace but shown as failed or in flight"},
      {"message with another order's card",
       [](AuditInput& in) { in.messages[2].msg = "K1;"; },
       "has a buyer message with item K1 marked '已发货：订单号：1'"},
      {"message with a card back in stock",
       [](AuditInput& in) { in.messages[0].msg = "K4;"; },
       "has a buyer message with item K4 marked ''"},
      {"text altered on its way", [](AuditInput& in) { in.consignments[1] = Post("2", "K3;\x1a\r\n"); },
       "order 2: reached the marketplace altered in its field _fmw.n._0.g"},
      {"stock count off", [](AuditInput& in) { in.categories[0].storeNum = 2; },
       "category 1: stock 2/4 but the table holds 1/4"},
      {"foreign mark", [](AuditInput& in) { in.items[3].sendOrderId = "x"; }, "has the mark 'x'"},
  };
  // Runs the general cases against two delivered orders and one refused.
  ExpectEachNamed(Delivered, cases);
}

}  // namespace
