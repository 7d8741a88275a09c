// Card-item stock for the tests of the card-item store and dialogs: a card-item
// category in the store, and card items "<prefix>1", "<prefix>2", ... with passwords "pw1", ...
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/Category.h"
#include "store/Item.h"

// A stored, enabled card-item category; gives its id.
inline int32_t AddCardCategory(const std::string& name) {
  CgInfo info;
  info.Name = name;
  info.Type = 1;
  info.Flg = 1;
  EXPECT_FALSE(GetCategoryInstance()->Add(info));
  return info.Id;
}

// count new card items of the category, not stored yet.
inline std::vector<ItemInfo> CardItems(int32_t cgId, size_t count, const std::string& prefix = "card") {
  std::vector<ItemInfo> items(count);
  for (size_t i = 0; i < count; ++i) {
    items[i].CgId = cgId;
    items[i].Data1 = prefix + std::to_string(i + 1);
    items[i].Data2 = "pw" + std::to_string(i + 1);
  }
  return items;
}
