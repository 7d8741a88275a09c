// The card-item list's page fill, Qt-free: one page of a category's card items read from the
// store, with the list windows' page clamps (app/shell/OrderPaging.h), and the marks on the
// stored card text that the seller must mend. Runs on any thread (the list reads off the UI
// thread); a failed read comes back as an error text, never raised.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "basekit/String.h"
#include "store/Category.h"
#include "store/Item.h"

inline constexpr int32_t kItemPageSize = 13;

struct ItemPage {
  int32_t Page = 0;
  int32_t PageCount = 0;
  std::vector<ItemInfo> Items;  // in id order, as the store gives them
  String Error;                 // "" when the page was read
};

// The requested page of the category's card items: below 1 gives 1, at or past the page count
// gives the last page, and with no card items page 0 of 0.
ItemPage LoadItemPage(int32_t cgId, int32_t requested);

// The titles of the list's three data columns, in column order.
inline const std::array<String, 3> kItemDataColumns = {"卡号(数据1)", "密码(数据2)", "其它(数据3)"};

// For each of the card item's three data fields, in order, why the seller must mend it ("" when
// there is nothing to mend): an unsent item's field that holds characters the marketplace cannot
// carry (stored before the entry checks, or by another program) and that the card template of
// its category (Type 1) puts into the delivery text, so that the order that takes the item
// would fail. A sent item has gone out already, and the items of a fixed-text category, of one
// not stored (nullptr) or of one whose templates cannot be read go to no order: none is marked.
std::array<String, 3> ItemFieldMarks(const ItemInfo& item, const CgInfo* category);
