/*
 * Fills one page of a category's card items for the list, and marks stored card fields that the
 * marketplace cannot carry. LoadItemPage catches store errors into the page's error text.
 * ItemFieldMarks checks each field as the category's card template uses it.
 */
#include "app/items/ItemListPage.h"

#include <exception>

#include "app/shell/OrderPaging.h"
#include "basekit/Json.h"
#include "charsetkit/GBK.h"
#include "service/DeliveryText.h"
#include "service/MarketplaceChars.h"

ItemPage LoadItemPage(int32_t cgId, int32_t requested) {
  ItemPage shown;
  try {
    Item& store = GetItemInstance();
    shown.PageCount = store.PageCount(cgId, kItemPageSize);
    // The page count is read first because both the clamp and GetLst depend on it.
    shown.Page = ClampOrderPage(requested, shown.PageCount);
    shown.Items = store.GetLst(cgId, shown.Page, kItemPageSize, shown.PageCount);
  } catch (const std::exception& err) {
    // A failed read returns no items with the error text; Page and PageCount may still hold values
    // read before the throw.
    shown.Items.clear();
    shown.Error = err.what();
  }
  return shown;
}

std::array<String, 3> ItemFieldMarks(const ItemInfo& item, const CgInfo* category) {
  std::array<String, 3> marks;
  // A card-item category, as the delivery reads its templates.
  if (!item.SendOrderId.empty() || !category || category->Type != 1) return marks;
  JsonMap tpl;
  // JsonDecode returns an error text when the template cannot be read, and then no field is
  // marked.
  if (!JsonString(category->Tpl).JsonDecode(tpl).empty()) return marks;
  // Only the field values that CardFieldsUsed derives from the "CardTpl" template are checked.
  const ItemInfo used = CardFieldsUsed(TemplateText(tpl, "CardTpl"), item);
  const std::array<const String*, 3> fields = {&used.Data1, &used.Data2, &used.Data3};
  for (size_t i = 0; i < fields.size(); ++i) {
    const String named = UncarriedCharsIn(kItemDataColumns[i], CharsWithoutGBKCode(*fields[i]));
    if (named.empty()) continue;
    marks[i] = named + "\n淘宝的发货单不能传送这些字符，取到这条卡密的订单会发货失败。请用“查看/编辑”修改。";
  }
  return marks;
}
