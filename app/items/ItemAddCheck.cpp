#include "app/items/ItemAddCheck.h"

#include "app/items/ItemImportText.h"
#include "service/MarketplaceChars.h"

String ItemAddRefusal(const ItemInfo& record) {
  if (record.CgId == 0) return "必须选择一个【所属分类】！";
  // Blank and carried in the same sense as a line of the bulk import.
  if (!HoldsCardText(record)) return kEmptyCardItemText;
  return UncarriedCharsRefusal(kCardTextName, UncarriedCardChars(record));
}
