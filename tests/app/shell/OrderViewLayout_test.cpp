/*
 * Tests LayOutOrderView, which turns an order into seven labelled rows and a position for the
 * close button. Rows start at y 10 and advance 22 past a one-line field or 62 past a multi-line
 * one. A value of 30 bytes or more takes the 60-high multi-line field. The close button sits 30
 * below the last row and is centred in the given width.
 */
#include "app/shell/OrderViewLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {
OrderInfo SampleOrder() {
  OrderInfo order;
  order.OrderId = "123456789012";
  order.AlipayId = "2014010100001";
  order.Buyer = "买家甲";
  order.BuyerMail = "";
  order.BuyerWW = "tb_buyer";
  order.Time = Time_t(1388534400);
  order.TextMsg = "短";
  return order;
}
}  // namespace

TEST(OrderViewLayout, RowsInTheirFixedOrder) {
  const OrderViewLayout layout = LayOutOrderView(SampleOrder());
  const char* labels[] = {"订单编号：", "支付宝交易号：", "买家：",   "买家E-mail：",
                          "买家旺旺：", "处理时间：",     "备注："};
  ASSERT_EQ(layout.rows.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(layout.rows[i].label, labels[i]);
  EXPECT_EQ(layout.rows[0].value, "123456789012");
  EXPECT_EQ(layout.rows[3].value, "");
  EXPECT_FALSE(layout.rows[3].multiLine);
  EXPECT_EQ(layout.rows[5].value, Time_t(1388534400).Format("Y-m-d H:i:s"));
}

// The threshold counts UTF-8 bytes, not characters: each of these CJK characters takes three
// bytes, so nine make 27 and ten make 30.
TEST(OrderViewLayout, ThirtyBytesTakeTheMultiLineField) {
  struct Case {
    std::string value;
    bool multiLine;
  };
  const Case cases[] = {
      {std::string(29, 'a'), false},
      {std::string(30, 'a'), true},
      {"一二三四五六七八九", false},   // 27 bytes
      {"一二三四五六七八九十", true},  // 30 bytes
      {"", false},
  };
  for (const Case& c : cases) {
    OrderInfo order = SampleOrder();
    order.Buyer = c.value;
    const OrderViewLayout layout = LayOutOrderView(order);
    EXPECT_EQ(layout.rows[2].multiLine, c.multiLine) << c.value.size() << " bytes";
    EXPECT_EQ(layout.rows[2].fieldHeight, c.multiLine ? 60 : 20);
    // Row 3 sits below rows 0 and 1 at 22 each, plus row 2, which takes 62 when it is multi-line.
    EXPECT_EQ(layout.rows[3].y, 10 + 2 * 22 + (c.multiLine ? 62 : 22));
  }
}

TEST(OrderViewLayout, PlacesRowsAndCloseButton) {
  OrderInfo order = SampleOrder();
  order.TextMsg = std::string(40, 'x');
  const OrderViewLayout layout = LayOutOrderView(order);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(layout.rows[i].y, 10 + static_cast<int>(i) * 22);
    EXPECT_EQ(layout.rows[i].labelX, 10);
    EXPECT_EQ(layout.rows[i].labelWidth, 90);
    EXPECT_EQ(layout.rows[i].fieldX, 100);
    EXPECT_EQ(layout.rows[i].fieldWidth, 140);
  }
  EXPECT_TRUE(layout.rows[6].multiLine);
  EXPECT_EQ(layout.closeY, 10 + 6 * 22 + 62 + 30);  // 234
  EXPECT_EQ(layout.closeX, (250 - 80) / 2);
  // A width of 251 gives (251 - 80) / 2 = 85.5, which truncates to the same 85 as the default 250.
  EXPECT_EQ(LayOutOrderView(SampleOrder(), 251).closeX, 85);  // integer division

  // Every value long: the rows run past the bottom of the 350 high dialog, which keeps its size.
  for (auto* field : {&order.OrderId, &order.AlipayId, &order.Buyer, &order.BuyerMail,
                      &order.BuyerWW}) {
    *field = std::string(30, 'y');
  }
  // Six multi-line rows (the five long values and the memo) take 62 each, the one-line time row
  // takes 22, then comes the 30 gap: 10 + 372 + 22 + 30 = 434.
  EXPECT_EQ(LayOutOrderView(order).closeY, 10 + 6 * 62 + 22 + 30);
}
