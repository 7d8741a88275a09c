// The card-item list's paging, Qt-free: which page a request shows, the page label, and one
// page of a category's card items read from the store. Runs on the UI thread; a failed read
// comes back as an error text, never raised.
#pragma once

#include <cstdint>
#include <vector>

#include "basekit/String.h"
#include "store/item.h"

inline constexpr int32_t kItemPageSize = 13;

// A request below 1 shows page 1; one at or past the page count shows the last page; with no
// pages at all, page 0.
int32_t ClampPage(int32_t requested, int32_t pageCount);
// "1 / 3".
String PageLabelText(int32_t page, int32_t pageCount);

struct ItemPage {
  int32_t Page = 0;
  int32_t PageCount = 0;
  std::vector<ItemInfo> Items;  // in id order, as the store gives them
  String Error;                 // "" when the page was read
};

// The requested page of the category's card items, clamped.
ItemPage LoadItemPage(int32_t cgId, int32_t requested);
