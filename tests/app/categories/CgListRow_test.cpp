// The category list's cell texts.
#include "app/categories/CgListRow.h"

#include <gtest/gtest.h>

namespace {

// Only kinds 1 and 2 have their own text; 0, 3 and -1 all fall back to the same unknown text.
TEST(CgListRow, KindTexts) {
  for (auto [type, text] : {std::pair{1, "卡密发货"}, {2, "无卡发货"}, {0, "未知"}, {3, "未知"},
                            {-1, "未知"}}) {
    EXPECT_EQ(CgTypeText(type), text) << type;
  }
}

TEST(CgListRow, StateTexts) {
  // Only Flg 1 gives the enabled text; every other value, including 2 and -1, is shown as
  // disabled.
  for (auto [flg, text] : {std::pair{1, "启用"}, {0, "禁用"}, {2, "禁用"}, {-1, "禁用"}}) {
    EXPECT_EQ(CgStateText(flg), text) << flg;
  }
}

// The stock cell is "current/total", printed as given with no clamping, even for negative or
// INT32_MAX values.
TEST(CgListRow, StockTexts) {
  EXPECT_EQ(CgStockText(0, 0), "0/0");
  EXPECT_EQ(CgStockText(3, 10), "3/10");
  EXPECT_EQ(CgStockText(-1, 2147483647), "-1/2147483647");
}

}  // namespace
