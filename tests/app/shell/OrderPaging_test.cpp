/*
 * Tests order paging. ClampOrderPage bounds a requested page to 1 through count, or to 0 when
 * there are no orders, and PageLabelText writes "page / count". OrderPaging keeps a stored page,
 * and each move steps from that stored page before clamping to the count given with the move.
 */
#include "app/shell/OrderPaging.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ClampOrderPage, BothEnds) {
  struct Case {
    int32_t page, count, shown;
  };
  // Pages below 1 become 1 and pages above count become count; for example 99 of 3 shows 3, and -3
  // of 3 shows 1.
  const Case cases[] = {
      {1, 0, 0},  {0, 0, 0},   {5, 0, 0},  // no orders: page 0
      {-3, 3, 1}, {0, 3, 1},   {1, 3, 1},  {2, 3, 2},
      {3, 3, 3},  {4, 3, 3},   {99, 3, 3}, {1, 1, 1},
      {2, 1, 1},  {0, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampOrderPage(c.page, c.count), c.shown) << c.page << " of " << c.count;
  }
}

TEST(PageLabelText, PageSlashCount) {
  EXPECT_EQ(PageLabelText(1, 3), "1 / 3");
  EXPECT_EQ(PageLabelText(0, 0), "0 / 0");
  EXPECT_EQ(PageLabelText(5556, 5556), "5556 / 5556");
}

// A sequence of moves with the page count at each, and the label and kept page after it.
struct Step {
  PageMove move;
  int32_t count;
  const char* label;
  int32_t stored;
};

// A fresh OrderPaging starts with page 1 stored; each step checks the returned label and count,
// then the stored page.
void RunSteps(const std::vector<Step>& steps) {
  OrderPaging paging;
  EXPECT_EQ(paging.Stored(), 1);
  for (size_t i = 0; i < steps.size(); ++i) {
    const PageShown shown = paging.Move(steps[i].move, steps[i].count);
    EXPECT_EQ(shown.label, steps[i].label) << "step " << i;
    EXPECT_EQ(shown.count, steps[i].count) << "step " << i;
    EXPECT_EQ(paging.Stored(), steps[i].stored) << "step " << i;
  }
}

TEST(OrderPaging, NoOrdersStaysAtZero) {
  RunSteps({{PageMove::Initial, 0, "0 / 0", 0},
            {PageMove::Previous, 0, "0 / 0", 0},
            {PageMove::Next, 0, "0 / 0", 0},
            {PageMove::Refresh, 0, "0 / 0", 0}});
}

TEST(OrderPaging, ClampsAtBothEnds) {
  RunSteps({{PageMove::Initial, 3, "1 / 3", 1},
            {PageMove::Previous, 3, "1 / 3", 1},
            {PageMove::Next, 3, "2 / 3", 2},
            {PageMove::Next, 3, "3 / 3", 3},
            {PageMove::Next, 3, "3 / 3", 3},
            {PageMove::Previous, 3, "2 / 3", 2}});
}

// Refresh shows the clamped page without storing it, while Previous and Next store their result.
// With no orders, Next from the stored 2 clamps to 0 and stores 0, so Next with one order then
// gives 1.
TEST(OrderPaging, RefreshAfterDeletionsShowsLastPageAndKeepsTheOldOne) {
  RunSteps({{PageMove::Initial, 3, "1 / 3", 1},
            {PageMove::Next, 3, "2 / 3", 2},
            {PageMove::Next, 3, "3 / 3", 3},
            // Deletions leave two pages: the refresh shows page 2, page 3 stays kept.
            {PageMove::Refresh, 2, "2 / 2", 3},
            // "前一页" counts from the kept 3: page 2, which then is kept.
            {PageMove::Previous, 2, "2 / 2", 2},
            {PageMove::Refresh, 0, "0 / 0", 2},
            {PageMove::Next, 0, "0 / 0", 0},
            {PageMove::Next, 1, "1 / 1", 1}});
}
