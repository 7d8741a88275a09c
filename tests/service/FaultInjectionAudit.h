// The crash test's audit: given what the database holds and what the fake marketplace saw
// after the service was killed and restarted many times, lists every broken promise of the
// delivery: a card item sold twice or lost, a failure shown as success, a shipped order shown
// as failed or still in flight, an order shown as refused whose cards went out, an order closed
// at the marketplace after its commit not shown as closed or with buyer messages still
// waiting, an order back in the queue with its items taken, stock counts off, a buyer message
// for goods not delivered or carrying another order's card, a text that reached the
// marketplace altered (the GBK substitute in a consignment or a memo).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/FakeMarketplace.h"

struct AuditOrder {  // a row of `orders`
  std::string orderId;
  int64_t status = 0;
  std::string sendMsg;
};

struct AuditItem {  // a row of `items`
  int64_t cgId = 0;
  std::string data1;  // unique per item; the card text is data1 + ";"
  std::string sendOrderId;
};

struct AuditCategory {  // a row of `category`
  int64_t id = 0;
  int64_t storeNum = 0;
  int64_t storeTotalNum = 0;
};

struct AuditMessage {  // a row of `msg_queue`
  std::string orderId;
  int64_t type = 0;
  std::string msg = "";
  bool waiting = false;  // not sent yet (`enable` 1)
};

// One order as the test scripted it and as the fake shows it now.
struct AuditScripted {
  std::string orderId;
  size_t cardItems = 0;     // card items its delivery takes
  size_t lines = 0;         // goods lines its delivery delivers (one message each)
  bool shippedNow = false;  // the fake took a consignment for it
  bool wasPaid = false;     // it was scripted paid and waiting for shipment
  bool closedNow = false;   // the test closed it at the marketplace before it was shipped
};

struct AuditInput {
  std::vector<AuditScripted> scripted;
  std::vector<AuditOrder> orders;
  std::vector<AuditItem> items;
  std::vector<AuditCategory> categories;
  std::vector<AuditMessage> messages;
  std::vector<FakeFormPost> consignments;
  std::vector<FakeFormPost> memos;
};

inline const std::string kAuditSentMark = "已发货：订单号：";

// The order states in which a delivery has committed: delivered, a failure after the commit
// (the consignment without its success answer, the memo form missing), or closed at the
// marketplace while in flight.
inline bool AuditCommitted(int64_t status) {
  return status == 2 || status == 20003 || status == 10009 || status == 10;
}

inline std::string AuditJoined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

inline std::vector<std::string> AuditDeliveries(const AuditInput& in) {
  std::vector<std::string> found;
  auto violation = [&](const std::string& orderId, const std::string& what) {
    found.push_back("order " + orderId + ": " + what);
  };

  std::map<std::string, const AuditOrder*> stored;
  for (const AuditOrder& order : in.orders) stored[order.orderId] = &order;
  std::map<std::string, std::vector<const AuditItem*>> marked;
  for (const AuditItem& item : in.items) {
    if (item.sendOrderId.empty()) continue;
    if (!item.sendOrderId.starts_with(kAuditSentMark)) {
      violation("?", "item " + item.data1 + " has the mark '" + item.sendOrderId + "'");
      continue;
    }
    marked[item.sendOrderId.substr(kAuditSentMark.size())].push_back(&item);
  }
  std::map<std::string, size_t> messages;
  std::map<std::string, size_t> waiting;
  for (const AuditMessage& message : in.messages) {
    if (message.orderId.empty()) continue;
    ++messages[message.orderId];
    if (message.waiting) ++waiting[message.orderId];
  }
  // Every order whose posts (consignment note or memo) carry each card text.
  std::map<std::string, std::set<std::string>> postedIn;
  for (const std::vector<FakeFormPost>* posts : {&in.consignments, &in.memos}) {
    for (const FakeFormPost& post : *posts) {
      for (const auto& [field, value] : post.fields) {
        if (field != "_fmw.n._0.g" && field != "memo") continue;
        // The GBK encoder's substitute for a character it has no code for.
        if (value.find('\x1a') != std::string::npos) {
          violation(post.orderId, "reached the marketplace altered in its field " + field);
        }
        for (const AuditItem& item : in.items) {
          if (value.find(item.data1 + ";") != std::string::npos) {
            postedIn[item.data1].insert(post.orderId);
          }
        }
      }
    }
  }
  std::set<std::string> consigned;
  for (const FakeFormPost& post : in.consignments) consigned.insert(post.orderId);

  // Card items: one order each, named in that order's text and nobody else's posts.
  for (const AuditItem& item : in.items) {
    std::set<std::string> texts;
    for (const AuditOrder& order : in.orders) {
      if (order.sendMsg.find(item.data1 + ";") != std::string::npos) texts.insert(order.orderId);
    }
    const std::set<std::string>& posts = postedIn[item.data1];
    std::set<std::string> receivers = texts;
    receivers.insert(posts.begin(), posts.end());
    if (texts.size() > 1 || posts.size() > 1) {
      violation(*receivers.begin(),
                "item " + item.data1 + " went to the orders " + AuditJoined(receivers));
    }
    if (item.sendOrderId.empty()) {
      if (!receivers.empty()) {
        violation(*receivers.begin(), "item " + item.data1 + " is back in stock but was delivered");
      }
      continue;
    }
    if (!item.sendOrderId.starts_with(kAuditSentMark)) continue;  // reported above
    const std::string owner = item.sendOrderId.substr(kAuditSentMark.size());
    auto order = stored.find(owner);
    if (order == stored.end()) {
      violation(owner, "item " + item.data1 + " is marked for an order that is not stored");
      continue;
    }
    if (!texts.count(owner)) violation(owner, "item " + item.data1 + " is not in its stored text");
    for (const std::string& other : posts) {
      if (other != owner) violation(other, "was sent item " + item.data1 + " of order " + owner);
    }
  }

  for (const AuditScripted& order : in.scripted) {
    auto row = stored.find(order.orderId);
    if (row == stored.end()) {
      violation(order.orderId, "never stored");
      continue;
    }
    const int64_t status = row->second->status;
    const size_t items = marked.count(order.orderId) ? marked[order.orderId].size() : 0;
    const size_t queued = messages.count(order.orderId) ? messages[order.orderId] : 0;
    const std::string state = " (status " + std::to_string(status) + ", " + std::to_string(items) +
                              " items marked, " + std::to_string(queued) + " messages)";
    if (status == 0 || status == 1) violation(order.orderId, "never ended" + state);
    if (order.shippedNow && order.wasPaid) {
      if (!AuditCommitted(status) || items != order.cardItems) {
        violation(order.orderId, "shipped on the marketplace without its delivery stored" + state);
      }
    }
    // Once the orders in flight have been settled, a shipped order is delivered (2) or failed
    // for a reason of the marketplace's own after its consignment (10009, the memo form).
    if (order.shippedNow && order.wasPaid && status == 20003) {
      violation(order.orderId, "shipped on the marketplace but shown as failed or in flight" + state);
    }
    if (status == 2 && (!order.shippedNow || !consigned.count(order.orderId))) {
      violation(order.orderId, "shown as delivered but never shipped" + state);
    }
    if (items > 0 && !AuditCommitted(status)) {
      violation(order.orderId, status >= 10000
                                   ? "shown as refused though its cards went out" + state
                                   : "holds items while its delivery did not commit" + state);
    }
    if (status == 10 && !order.closedNow) {
      violation(order.orderId, "shown as closed but open at the marketplace" + state);
    }
    if (status == 10 && waiting.count(order.orderId)) {
      violation(order.orderId, "closed at the marketplace with buyer messages still waiting" +
                                   state);
    }
    if (AuditCommitted(status) && items != order.cardItems) {
      violation(order.orderId, "committed without all its items" + state);
    }
    if (!consigned.count(order.orderId) && items > 0 && status < 10000 && status != 10) {
      violation(order.orderId, "holds items, was never consigned and shows no failure" + state);
    }
    if (items == 0 && queued > 0) {
      violation(order.orderId, "has buyer messages though its items are in stock" + state);
    }
    if (items > 0 && queued != order.lines) {
      violation(order.orderId, "has " + std::to_string(queued) + " buyer messages for " +
                                   std::to_string(order.lines) + " lines" + state);
    }
  }

  // A buyer message carries only the cards of its own order.
  for (const AuditMessage& message : in.messages) {
    if (message.orderId.empty()) continue;
    for (const AuditItem& item : in.items) {
      if (message.msg.find(item.data1 + ";") == std::string::npos) continue;
      if (item.sendOrderId != kAuditSentMark + message.orderId) {
        violation(message.orderId, "has a buyer message with item " + item.data1 +
                                       " marked '" + item.sendOrderId + "'");
      }
    }
  }

  for (const AuditCategory& category : in.categories) {
    int64_t total = 0;
    int64_t unsent = 0;
    for (const AuditItem& item : in.items) {
      if (item.cgId != category.id) continue;
      ++total;
      if (item.sendOrderId.empty()) ++unsent;
    }
    if (category.storeNum != unsent || category.storeTotalNum != total) {
      found.push_back("category " + std::to_string(category.id) + ": stock " +
                      std::to_string(category.storeNum) + "/" +
                      std::to_string(category.storeTotalNum) + " but the table holds " +
                      std::to_string(unsent) + "/" + std::to_string(total));
    }
  }
  return found;
}
