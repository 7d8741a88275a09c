// The main window's paging of the order list: which page a fill asks for, the clamps that
// turn it into the page shown, the page the window keeps, and the "p / n" label. Qt-free,
// called on the UI thread only.
#pragma once

#include <cstdint>

#include "basekit/String.h"

inline constexpr int32_t kOrdersPerPage = 18;

// What asked for the fill: the window's first fill, "刷新", "前一页" or "后一页".
enum class PageMove { Initial, Refresh, Previous, Next };

// The page shown for a requested page and a page count: below 1 gives 1, then at or past
// the count gives the count (so with no orders the page is 0).
int32_t ClampOrderPage(int32_t page, int32_t count);
// "1 / 3" for page 1 of 3.
String PageLabelText(int32_t page, int32_t count);

struct PageShown {
  int32_t page = 0;
  int32_t count = 0;
  String label;
};

class OrderPaging {
 public:
  // The page the first fill asks for (1 in the program).
  explicit OrderPaging(int32_t firstPage = 1) : stored_(firstPage) {}

  // The fill for a move with the page count read just now; keeps the page shown, except
  // for "刷新", which leaves the kept page as it is (it may then lie past the last page, and
  // "前一页" counts from it).
  PageShown Move(PageMove move, int32_t count);
  int32_t Stored() const { return stored_; }

 private:
  int32_t stored_;
};
