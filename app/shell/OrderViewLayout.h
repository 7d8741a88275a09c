// What the order view shows and where: its seven rows in their fixed order, each value in a
// single-line field or, from 30 bytes of UTF-8 on, in a multi-line one, and the close
// button below the last row. Qt-free; the dialog only places controls by it.
#pragma once

#include <vector>

#include "basekit/String.h"
#include "service/Order.h"

inline constexpr int kOrderViewWidth = 250;
inline constexpr int kOrderViewHeight = 350;

// A value this long or longer (bytes of UTF-8) gets the multi-line field.
inline constexpr size_t kMultiLineFrom = 30;

struct OrderViewRow {
  String label;
  String value;
  bool multiLine = false;
  int labelX = 10, labelWidth = 90, labelHeight = 20;
  int fieldX = 100, fieldWidth = 140, fieldHeight = 20;
  int y = 0;
};

struct OrderViewLayout {
  std::vector<OrderViewRow> rows;
  int closeX = 0, closeY = 0, closeWidth = 80, closeHeight = 20;
};

OrderViewLayout LayOutOrderView(const OrderInfo& order, int clientWidth = kOrderViewWidth);
