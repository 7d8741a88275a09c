/*
 * Stacks the order's seven label and value rows from y 10 downward, each row 2 px taller than its
 * field, then centres the close button 30 px below the last row.
 */
#include "app/shell/OrderViewLayout.h"

#include <utility>

OrderViewLayout LayOutOrderView(const OrderInfo& order, int clientWidth) {
  const std::pair<const char*, String> rows[] = {
      {"订单编号：", order.OrderId},
      {"支付宝交易号：", order.AlipayId},
      {"买家：", order.Buyer},
      {"买家E-mail：", order.BuyerMail},
      {"买家旺旺：", order.BuyerWW},
      {"处理时间：", order.Time.Format("Y-m-d H:i:s")},
      {"备注：", order.TextMsg},
  };
  OrderViewLayout layout;
  int y = 10;
  for (const auto& [label, value] : rows) {
    OrderViewRow row;
    row.label = label;
    row.value = value;
    row.multiLine = value.size() >= kMultiLineFrom;
    row.fieldHeight = row.multiLine ? 60 : 20;
    row.y = y;
    // A row takes 22 px, or 62 when its value is 30 bytes or more; with every row single-line, the
    // button's top is 10+7*22+30 = 194, and its left is (250-80)/2 = 85.
    y += row.multiLine ? 62 : 22;
    layout.rows.push_back(std::move(row));
  }
  layout.closeX = (clientWidth - layout.closeWidth) / 2;
  layout.closeY = y + 30;
  return layout;
}
