// The cells of one category row in the category list, as texts of the category record.
// Qt-free.
#pragma once

#include <cstdint>

#include "basekit/String.h"

// "卡密发货" for Type 1, "无卡发货" for Type 2, "未知" for any other value.
String CgTypeText(int32_t type);
// "启用" for Flg 1, "禁用" for any other value.
String CgStateText(int32_t flg);
// Unsent and all card items joined by "/", for example "3/10".
String CgStockText(int32_t storeNum, int32_t storeTotalNum);
