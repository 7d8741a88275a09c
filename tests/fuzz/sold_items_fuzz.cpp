// Fuzzes the sold-items list reader on the page as the marketplace sends it (GBK): the login
// test and the detail links never fault; every link and the order number found in it are
// pieces of the page and of the link; a link taken as a marketplace address starts with one
// of the marketplace's hosts.
#include <string>

#include "basekit/Hosts.h"
#include "basekit/String.h"
#include "service/OrderPages.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
bool startsOnMarketplaceHost(const String& url) {
  for (const std::string& scheme : {kHttp, kHttps}) {
    for (const std::string& host : kMarketplaceHosts) {
      const std::string front = scheme + host;
      if (url == front || url.starts_with(front + "/") || url.starts_with(front + "?") ||
          url.starts_with(front + "#")) {
        return true;
      }
    }
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String page = String(reinterpret_cast<const char*>(data), size).GBKToUTF8();
  if (IsLoginPage(page)) FUZZ_CHECK(IsPieceOf(page, "标准登录框") || IsPieceOf(page, "请确认密码"));
  for (const String& link : FindDetailLinks(page)) {
    FUZZ_CHECK(!link.empty() && IsPieceOf(page, link));
    FUZZ_CHECK(link.find('"') == std::string::npos);
    const String number = FindOrderNumber(link);
    if (!number.empty()) FUZZ_CHECK(IsDigits(number) && IsPieceOf(link, "bizOrderId=" + number));
    if (IsOnMarketplaceHost(link)) FUZZ_CHECK(startsOnMarketplaceHost(link));
  }
  return 0;
}
