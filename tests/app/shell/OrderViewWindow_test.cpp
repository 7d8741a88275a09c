/*
 * Tests the dialog that NewOrderViewWindow builds from an order. It is a frameless dialog fixed at
 * 250 by 350 and owned by the given parent. Its seven labels and read-only fields sit where the
 * order-view layout places them. The close button is the default button and dismisses the dialog
 * with result 0.
 */
#include "app/shell/OrderViewWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "tests/widgetkit/WindowTest.h"

namespace {
// The buyer's Wangwang and the memo both reach 30 bytes, so fields 4 and 6 are multi-line, which
// moves every later row and the close button down.
OrderInfo LongMemoOrder() {
  OrderInfo order;
  order.Id = 7;
  order.OrderId = "201400000007";
  order.AlipayId = "";  // the order list does not read it
  order.Buyer = "买家甲";
  order.BuyerMail = "";
  order.BuyerWW = "旺旺一二三四五六七八九十";  // 30 bytes: already the multi-line field
  order.Time = Time_t(1388534407);
  order.TextMsg = "【点卡】的发货信息：卡号 1234567890 密码 abcdefgh，请尽快使用。";
  return order;
}
}  // namespace

using OrderViewWindowTest = WindowTest;

TEST_F(OrderViewWindowTest, ShowsTheOrderReadOnlyInACaptionlessPopUp) {
  QWidget owner;
  std::unique_ptr<OrderViewWindow> view = NewOrderViewWindow(&owner, LongMemoOrder());
  EXPECT_EQ(view->size(), QSize(250, 350));
  EXPECT_EQ(view->minimumSize(), QSize(250, 350));
  EXPECT_EQ(view->maximumSize(), QSize(250, 350));
  EXPECT_EQ(view->parentWidget(), &owner);
  EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(view->windowTitle(), QString::fromUtf8("订单查询"));

  const char* labels[] = {"订单编号：", "支付宝交易号：", "买家：",   "买家E-mail：",
                          "买家旺旺：", "处理时间：",     "备注："};
  QList<QLabel*> shownLabels = view->findChildren<QLabel*>();
  ASSERT_EQ(shownLabels.size(), 7);
  // Walks the rows as the layout does: y starts at 10 and grows by 22 after a line field and by 62
  // after a multi-line one.
  int y = 10;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(shownLabels[i]->text(), QString::fromUtf8(labels[i]));
    EXPECT_EQ(shownLabels[i]->geometry(), QRect(10, y, 90, 20));
    // Each field is looked up by its object name, orderViewField followed by its row index.
    QWidget* field = FindControl<QWidget>(view.get(), QString("orderViewField%1").arg(i));
    const bool multi = i == 4 || i == 6;
    if (multi) {
      auto* edit = qobject_cast<QPlainTextEdit*>(field);
      ASSERT_NE(edit, nullptr) << i;
      EXPECT_TRUE(edit->isReadOnly());
      EXPECT_EQ(edit->geometry(), QRect(100, y, 140, 60));
    } else {
      auto* edit = qobject_cast<QLineEdit*>(field);
      ASSERT_NE(edit, nullptr) << i;
      EXPECT_TRUE(edit->isReadOnly());
      EXPECT_EQ(edit->geometry(), QRect(100, y, 140, 20));
    }
    y += multi ? 62 : 22;
  }
  EXPECT_EQ(FindControl<QLineEdit>(view.get(), "orderViewField0")->text(), "201400000007");
  EXPECT_EQ(FindControl<QLineEdit>(view.get(), "orderViewField3")->text(), "");
  EXPECT_EQ(FindControl<QPlainTextEdit>(view.get(), "orderViewField6")->toPlainText().toStdString(),
            LongMemoOrder().TextMsg);
  auto* close = FindControl<QPushButton>(view.get(), "orderViewClose");
  // Here y is 244 (10 plus five line rows and two multi-line ones), so the button is at y 274 and
  // at x 85, which centres its 80 width in 250.
  EXPECT_EQ(close->geometry(), QRect(85, y + 30, 80, 20));
  EXPECT_TRUE(close->isDefault());

  // Selectable and copyable, not changeable.
  auto* orderId = FindControl<QLineEdit>(view.get(), "orderViewField0");
  view->show();
  orderId->setFocus();
  orderId->selectAll();
  EXPECT_EQ(orderId->selectedText(), "201400000007");
  // A typed key leaves the read-only field's text unchanged even though the field has focus and a
  // selection.
  QTest::keyClicks(orderId, "x");
  EXPECT_EQ(orderId->text(), "201400000007");

  EXPECT_FALSE(SaveScreenshot(view.get(), "order-view").empty());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(view->result(), 0);
}

TEST_F(OrderViewWindowTest, OnlyALongMemoPutsTheCloseButtonAt234) {
  OrderInfo order = LongMemoOrder();
  order.BuyerWW = "tb";
  std::unique_ptr<OrderViewWindow> view = NewOrderViewWindow(nullptr, order);
  // With a short Wangwang only the memo row is multi-line: 10 + 6 × 22 + 62 + 30 = 234.
  EXPECT_EQ(FindControl<QPushButton>(view.get(), "orderViewClose")->geometry().y(), 234);
}
