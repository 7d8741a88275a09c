// Fuzzes the goods snapshot page reader on the page as the marketplace sends it (GBK): the
// listing number is empty or digits found after "item.htm?id=" or "item.htm?item_id=".
#include "basekit/String.h"
#include "service/OrderPages.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String page = String(reinterpret_cast<const char*>(data), size).GBKToUTF8();
  const String listing = ReadListingNumber(page);
  if (!listing.empty()) {
    FUZZ_CHECK(IsDigits(listing));
    FUZZ_CHECK(IsPieceOf(page, "?id=" + listing) || IsPieceOf(page, "?item_id=" + listing));
  }
  return 0;
}
