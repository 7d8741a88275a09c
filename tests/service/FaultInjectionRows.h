// What the crash test's audit reads: the scripted orders as the fake marketplace shows them
// now, the rows of the store in the current working folder, and the posts the fake received.
#pragma once

#include <string>
#include <vector>

#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/service/FaultInjectionAudit.h"

inline AuditInput ReadAuditInput(const std::vector<AuditScripted>& scripted,
                                 const FakeMarketplace& fake) {
  auto text = [](const SqlValue& v) { return std::get<std::string>(v.Get()); };
  auto number = [](const SqlValue& v) { return std::get<int64_t>(v.Get()); };
  AuditInput in;
  in.scripted = scripted;
  for (AuditScripted& order : in.scripted) {
    const std::string state = fake.GetOrder(order.orderId).state;
    order.shippedNow = state == kFakeShipped && order.wasPaid;
    order.closedNow = state == kFakeClosed && order.wasPaid;
  }
  for (const auto& row : StoreQueries::Rows("select order_id, status, send_msg from orders")) {
    in.orders.push_back({text(row[0]), number(row[1]), text(row[2])});
  }
  for (const auto& row : StoreQueries::Rows("select cg_id, data1, send_order_id from items")) {
    in.items.push_back({number(row[0]), text(row[1]), text(row[2])});
  }
  for (const auto& row :
       StoreQueries::Rows("select id, store_num, store_total_num from category")) {
    in.categories.push_back({number(row[0]), number(row[1]), number(row[2])});
  }
  for (const auto& row : StoreQueries::Rows("select order_id, type, msg, enable from msg_queue")) {
    in.messages.push_back({text(row[0]), number(row[1]), text(row[2]), number(row[3]) == 1});
  }
  in.consignments = fake.Consignments();
  in.memos = fake.Memos();
  return in;
}
