// Readers of the marketplace's goods-on-sale pages, as functions of the page text (UTF-8,
// after the GBK conversion).
#pragma once

#include <cstdint>
#include <vector>

#include "basekit/Time.h"
#include "service/Goods.h"

// The address of one goods-on-sale page; now keeps the answer from any cache.
String GoodsOnSaleUrl(int32_t page, Time_t now);
// True when the page says that the last page has been passed.
bool IsGoodsListEnd(const String& page);
// Every listing on the page, in page order.
std::vector<GoodsInfo> ReadGoodsOnSale(const String& page);
