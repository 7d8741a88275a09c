/*
 * Formats the type, state and stock cells of the category list. The type texts are the same
 * constants the editor's type list uses, so both name a kind alike.
 */
#include "app/categories/CgListRow.h"

#include <string>

#include "app/categories/CgForm.h"

String CgTypeText(int32_t type) {
  if (type == 1) return kCgTypeCardItems;
  if (type == 2) return kCgTypeFixedText;
  return "未知";
}

String CgStateText(int32_t flg) { return flg == 1 ? "启用" : "禁用"; }

String CgStockText(int32_t storeNum, int32_t storeTotalNum) {
  return std::to_string(storeNum) + "/" + std::to_string(storeTotalNum);
}
