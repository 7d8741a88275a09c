#include "app/items/ItemListPage.h"

#include <exception>

#include "app/shell/OrderPaging.h"

ItemPage LoadItemPage(int32_t cgId, int32_t requested) {
  ItemPage shown;
  try {
    Item& store = GetItemInstance();
    shown.PageCount = store.PageCount(cgId, kItemPageSize);
    shown.Page = ClampOrderPage(requested, shown.PageCount);
    shown.Items = store.GetLst(cgId, shown.Page, kItemPageSize, shown.PageCount);
  } catch (const std::exception& err) {
    shown.Items.clear();
    shown.Error = err.what();
  }
  return shown;
}
