// Fuzzes the order detail page reader on the page as the marketplace sends it (GBK): every
// field read is a piece of the page, the state is one of the known codes, snapshot links are
// plain-HTTP links with a numeric trade id, and counts come only with snapshot links.
#include <set>

#include "basekit/String.h"
#include "service/OrderPages.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String page = String(reinterpret_cast<const char*>(data), size).GBKToUTF8();
  const OrderDetailPage detail = ReadOrderDetail(page);

  static const std::set<int32_t> kStates = {0, 1, 2, 3, 9, 10};
  FUZZ_CHECK(kStates.count(detail.OrderStatus) == 1);
  if (!detail.HasState) FUZZ_CHECK(detail.OrderStatus == 0);
  for (const String* field :
       {&detail.Buyer, &detail.BuyerMail, &detail.AlipayId, &detail.OrderId}) {
    FUZZ_CHECK(IsPieceOf(page, *field) && field->find('<') == std::string::npos);
  }
  FUZZ_CHECK(IsPieceOf(page, detail.BuyerWW) && detail.BuyerWW.find('"') == std::string::npos);
  for (const SnapshotLink& link : detail.Snapshots) {
    FUZZ_CHECK(link.Url.starts_with("http://") && IsPieceOf(page, link.Url));
    FUZZ_CHECK(IsDigits(link.TradeId) && link.Url.ends_with("trade_id=" + link.TradeId));
    FUZZ_CHECK(link.Archive == IsPieceOf(link.Url, "archive"));
    FUZZ_CHECK(!link.Name.empty() && IsPieceOf(page, link.Name));
  }
  if (detail.Snapshots.empty()) FUZZ_CHECK(detail.Counts.empty());
  for (int32_t count : detail.Counts) FUZZ_CHECK(count >= 0);
  return 0;
}
