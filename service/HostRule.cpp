#include "service/HostRule.h"

#include <algorithm>

#include "basekit/Hosts.h"
#include "service/MyHttpUrl.h"

namespace {
// Scheme, host and port of a URL in the parser's normal form; "" when it does not parse.
std::string originOf(const std::string& url) {
  UrlHandle parsed = ParseUrl(url, nullptr, CURLU_NON_SUPPORT_SCHEME);
  if (!parsed) return "";
  const std::string host = UrlPart(parsed.get(), CURLUPART_HOST);
  if (host.empty()) return "";
  char* port = nullptr;
  std::string origin = UrlPart(parsed.get(), CURLUPART_SCHEME) + "://" + host;
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin += ":" + std::string(port);
    curl_free(port);
  }
  return origin;
}
}  // namespace

bool IsOnHost(const String& url, const std::vector<std::string>& hosts) {
  size_t start;
  if (url.starts_with(kHttp)) {
    start = kHttp.size();
  } else if (url.starts_with(kHttps)) {
    start = kHttps.size();
  } else {
    return false;
  }
  // The authority ends at the path, query or fragment; user info or a port are refused.
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  return std::find(hosts.begin(), hosts.end(), authority) != hosts.end();
}

bool IsOnMarketplaceHost(const String& url) { return IsOnHost(url, kMarketplaceHosts); }

bool IsOnPublisherHost(const String& url) { return IsOnHost(url, kPublisherHosts); }

HopRule PostHostRule(const std::string& url) {
  if (IsOnMarketplaceHost(url))
    return [](const std::string& hop) { return IsOnMarketplaceHost(hop); };
  if (IsOnPublisherHost(url)) return [](const std::string& hop) { return IsOnPublisherHost(hop); };
  const std::string origin = originOf(url);
  return [origin](const std::string& hop) { return !origin.empty() && originOf(hop) == origin; };
}
