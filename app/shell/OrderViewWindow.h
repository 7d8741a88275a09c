// The order view: one order's details read-only in a small caption-less pop-up with a thin
// border, owned by the main window and run modally; the fields can be selected and copied
// but not changed. UI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "service/Order.h"

class OrderViewWindow final : public QDialog {
  Q_OBJECT

 public:
  OrderViewWindow(QWidget* owner, OrderInfo order);

  const OrderInfo& Shown() const { return orderInfo_; }

 private:
  void uiInit();

  const OrderInfo orderInfo_;
};

// The dialog for the order, owned by the owner, built and styled; the caller runs exec().
std::unique_ptr<OrderViewWindow> NewOrderViewWindow(QWidget* owner, const OrderInfo& order);
