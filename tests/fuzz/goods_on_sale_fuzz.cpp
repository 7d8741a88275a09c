// Fuzzes the goods-on-sale page reader on the page as the marketplace sends it (GBK): every
// listing's fields are pieces of the page, its number digits and its address on the item
// host naming that number.
#include "basekit/Hosts.h"
#include "basekit/String.h"
#include "service/GoodsPages.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String page = String(reinterpret_cast<const char*>(data), size).GBKToUTF8();
  IsGoodsListEnd(page);
  for (const GoodsInfo& listing : ReadGoodsOnSale(page)) {
    FUZZ_CHECK(IsDigits(listing.ItemId));
    // The listing pattern leaves the dot of "item.htm" unescaped.
    FUZZ_CHECK(listing.Url.starts_with(kHttp + kItemHost + "/item"));
    FUZZ_CHECK(listing.Url.ends_with("htm?id=" + listing.ItemId));
    FUZZ_CHECK(IsPieceOf(page, listing.Url));
    FUZZ_CHECK(!listing.Name.empty() && IsPieceOf(page, listing.Name));
    FUZZ_CHECK(!listing.ImgUrl.empty() && IsPieceOf(page, listing.ImgUrl));
  }
  return 0;
}
