// Fuzzes the cookie readers and the jar: any Set-Cookie header or browser cookie string
// parses without fault into pieces of itself; whatever the jar stores from them, the Cookie
// header it makes for a marketplace host never holds CR or LF, and each cookie sent goes to a
// host its domain matches on a label boundary.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "service/Jar.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
const std::vector<std::string> kUrls = {
    "http://trade.taobao.com/trade/itemlist/list_sold_items.htm", "http://taobao.com/",
    "https://login.taobao.com:443/x", "http://eviltaobao.com/"};

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool domainFits(const std::string& domain, const std::string& host) {
  std::string key = lower(domain);
  if (!key.empty() && key[0] == '.') key.erase(0, 1);
  return !key.empty() && (host == key || host.ends_with("." + key));
}

void checkJar(const std::string& setCookie, const std::string& cookieString,
              const std::string& domain) {
  Jar jar;
  std::vector<HttpCookie> incoming = ParseCookieString(domain, cookieString);
  for (const HttpCookie& cookie : incoming) {
    FUZZ_CHECK(cookie.Domain == domain);
    FUZZ_CHECK(IsPieceOf(cookieString, cookie.Name) && IsPieceOf(cookieString, cookie.Value));
  }
  if (auto parsed = ParseSetCookie(setCookie)) {
    FUZZ_CHECK(!parsed->Name.empty() && IsPieceOf(setCookie, parsed->Name));
    FUZZ_CHECK(IsPieceOf(setCookie, parsed->Value) && IsPieceOf(setCookie, parsed->Domain));
    incoming.push_back(*parsed);
  }
  for (const std::string& url : kUrls) jar.SetCookies(url, incoming);
  for (const std::string& url : kUrls) {
    const std::string host = JarHost(url);
    const std::string bare = host.substr(0, host.find(':'));
    const std::vector<HttpCookie> sent = jar.Cookies(url);
    for (const HttpCookie& cookie : sent) {
      FUZZ_CHECK(domainFits(cookie.Domain, bare) || domainFits(cookie.Domain, host));
    }
    const std::string header = CookieHeaderValue(sent);
    FUZZ_CHECK(header.find_first_of("\r\n") == std::string::npos);
  }
}
}  // namespace

// The input: the Set-Cookie header, the browser cookie string and its domain, each ended by
// a backslash and one more byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string setCookie = provider.ConsumeRandomLengthString(512);
  const std::string cookieString = provider.ConsumeRandomLengthString(512);
  const std::string domain = provider.ConsumeRandomLengthString(64);
  checkJar(setCookie, cookieString, domain);
  const std::string host = lower(provider.ConsumeRemainingBytesAsString());
  if (JarDomainMatches(lower(domain), host)) FUZZ_CHECK(domainFits(domain, host));
  return 0;
}
