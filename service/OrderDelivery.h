// The delivery's per-line refusal test, shared by the delivery and its tests.
#pragma once

#include "service/Order.h"
#include "store/Category.h"

// Refuses a goods line whose category's Ext holds a numeric "LimitNumber": a count above the
// limit (truncated; 0 or less means no limit) raises {"发货失败：单件购买限制", 5}, a buyer on
// the blacklist {"发货失败：黑名单限制", 6}. Without that member neither test runs. An Ext
// that is not empty and no JSON object raises its decode error (not an Exception).
void limitCheck(const CgInfo& category, const OrderInfo& order, const OrderGoodsInfo& goods);
