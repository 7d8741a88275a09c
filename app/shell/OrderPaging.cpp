/*
 * Clamps the page a move asks for against a fresh page count, labels it, and keeps it for the next
 * move.
 */
#include "app/shell/OrderPaging.h"

#include <string>

int32_t ClampOrderPage(int32_t page, int32_t count) {
  if (page < 1) page = 1;
  if (page >= count) page = count;
  return page;
}

String PageLabelText(int32_t page, int32_t count) {
  return std::to_string(page) + " / " + std::to_string(count);
}

PageShown OrderPaging::Move(PageMove move, int32_t count) {
  int32_t requested = stored_;
  if (move == PageMove::Previous) requested = stored_ - 1;
  if (move == PageMove::Next) requested = stored_ + 1;
  PageShown shown;
  shown.page = ClampOrderPage(requested, count);
  shown.count = count;
  shown.label = PageLabelText(shown.page, shown.count);
  // Refresh keeps the old page: with stored 5 and count 3 it shows 3, and Previous then asks for
  // 4, which also shows 3.
  if (move != PageMove::Refresh) stored_ = shown.page;
  return shown;
}
