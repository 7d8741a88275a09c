// Orders for the shell's tests and benchmark, written straight into the store's table in one
// statement: ids 1..count, each with its order number, a buyer whose names sort in another
// order than the ids, a state, a time and a memo. Header-only.
#pragma once

#include <cstdint>
#include <string>

#include "basekit/Log.h"
#include "store/Database.h"

// The buyer of order id i: the names run in another order than the ids.
inline std::string BuyerOfOrder(int64_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "买家%03d", static_cast<int>((id * 17) % 101));
  return name;
}

inline void SeedOrders(int64_t count) {
  DbHandle db;
  auto [result, err] = db->Exec(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
      "insert into `orders` (`order_id`,`alipay_id`,`order_status`,`status`,`buyer`,"
      "`buyer_email`,`buyer_ww`,`text_msg`,`send_msg`,`time`) "
      "select printf('2014%08d', i), printf('A%08d', i), 2, case i % 3 when 0 then 2 "
      "when 1 then 10004 else 1 end, printf('买家%03d', (i * 17) % 101), "
      "printf('b%d@example.com', i), printf('旺旺%d', i), printf('备注%d', i), '', "
      "1388534400 + i from n",
      {count});
  if (err) LogFatal("seeding orders: " + err.Message());
}

// The state of one order, -1 when it is gone.
inline int32_t OrderStatusOf(int64_t id) {
  DbHandle db;
  int32_t status = -1;
  if (db->QueryRow("select `status` from `orders` where `id` = ?", {id}).Scan(status)) return -1;
  return status;
}
