/*
 * Builds the read-only order dialog from the Qt-free layout: a label per row with a line or
 * plain-text field, named by row index, then a default close button.
 */
#include "app/shell/OrderViewWindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

#include "app/shell/AppIcon.h"
#include "app/shell/OrderViewLayout.h"
#include "platform/WindowStyle.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/WindowToolkit.h"

OrderViewWindow::OrderViewWindow(QWidget* owner, OrderInfo order)
    : QDialog(owner), orderInfo_(std::move(order)) {
  uiInit();
  // A pop-up with a thin border and no caption, kept off the task bar.
  SetWindowStyle(this, kStylePopup | kStyleBorder, kExStyleToolWindow);
}

void OrderViewWindow::uiInit() {
  setObjectName("orderView");
  setWindowTitle(QString::fromUtf8("订单查询"));
  setWindowIcon(appIcon());
  setFixedSize(kOrderViewWidth, kOrderViewHeight);
  const OrderViewLayout layout = LayOutOrderView(orderInfo_, kOrderViewWidth);
  for (size_t i = 0; i < layout.rows.size(); ++i) {
    const OrderViewRow& row = layout.rows[i];
    // Names run from orderViewField0 to orderViewField6 in the layout's row order, so a field can
    // be found by its row.
    const QString name = QString("orderViewField%1").arg(i);
    NewLabel(this, row.label, row.labelWidth, row.labelHeight, row.labelX, row.y);
    QWidget* field;
    if (row.multiLine) {
      auto* edit = new QPlainTextEdit(ToQString(row.value), this);
      edit->setReadOnly(true);
      field = edit;
    } else {
      auto* edit = new QLineEdit(ToQString(row.value), this);
      edit->setReadOnly(true);
      // Puts the view at the value's start, so a value wider than the 140 px field shows its
      // beginning.
      edit->setCursorPosition(0);
      field = edit;
    }
    field->setObjectName(name);
    field->setGeometry(row.fieldX, row.y, row.fieldWidth, row.fieldHeight);
  }
  Button* close = NewButton(this, "关闭", layout.closeWidth, layout.closeHeight, layout.closeX,
                            layout.closeY);
  close->setObjectName("orderViewClose");
  // As the default button, it is pressed by Enter in the dialog.
  close->setDefault(true);
  // done(0) ends the caller's exec() with 0.
  connect(close, &QPushButton::clicked, this, Guarded([this] { done(0); }));
}

// The order is copied into the dialog, so later changes to the caller's order do not show in it.
std::unique_ptr<OrderViewWindow> NewOrderViewWindow(QWidget* owner, const OrderInfo& order) {
  return std::make_unique<OrderViewWindow>(owner, order);
}
