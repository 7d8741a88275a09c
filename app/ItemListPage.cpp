/*
 * The page count is read first so the request is clamped against it before that page is fetched;
 * any store exception leaves an empty list and its message.
 */
#include "app/ItemListPage.h"

#include <exception>
#include <string>

int32_t ClampPage(int32_t requested, int32_t pageCount) {
  int32_t page = requested < 1 ? 1 : requested;
  // With no pages, a request first raised to 1 drops to 0 here.
  if (page >= pageCount) page = pageCount;
  return page;
}

String PageLabelText(int32_t page, int32_t pageCount) {
  return std::to_string(page) + " / " + std::to_string(pageCount);
}

ItemPage LoadItemPage(int32_t cgId, int32_t requested) {
  ItemPage shown;
  try {
    Item& store = GetItemInstance();
    shown.PageCount = store.GetMaxPage(cgId, kItemPageSize);
    shown.Page = ClampPage(requested, shown.PageCount);
    shown.Items = store.GetLst(cgId, shown.Page, kItemPageSize, shown.PageCount);
  } catch (const std::exception& err) {
    shown.Items.clear();
    shown.Error = err.what();
  }
  return shown;
}
