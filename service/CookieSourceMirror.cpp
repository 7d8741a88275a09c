#include "service/CookieSourceMirror.h"

#include <algorithm>
#include <cctype>

#include "basekit/Clock.h"
#include "service/MyHttpUrl.h"

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool sameCookie(const BrowserCookie& a, const BrowserCookie& b) {
  return a.name == b.name && lower(a.domain) == lower(b.domain) && a.path == b.path;
}

bool endsWithLabel(const std::string& host, const std::string& domain) {
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool CookieDomainMatches(const String& cookieDomain, const String& host) {
  const std::string domain = lower(cookieDomain);
  const std::string name = lower(host);
  if (domain.empty() || name.empty()) return false;
  if (domain.front() != '.') return name == domain;  // host-only
  const std::string parent = domain.substr(1);
  return !parent.empty() && (name == parent || endsWithLabel(name, parent));
}

bool CookiePathMatches(const String& cookiePath, const String& requestPath) {
  if (cookiePath.empty() || !requestPath.starts_with(cookiePath)) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

void CookieSourceMirror::Add(const BrowserCookie& cookie) {
  std::lock_guard hold(lock_);
  for (Stored& stored : cookies_) {
    if (!sameCookie(stored.cookie, cookie)) continue;
    // A re-set cookie keeps its place, as the browser keeps its creation time.
    stored.cookie = cookie;
    return;
  }
  cookies_.push_back({cookie, nextOrder_++});
}

void CookieSourceMirror::Remove(const BrowserCookie& cookie) {
  std::lock_guard hold(lock_);
  std::erase_if(cookies_, [&](const Stored& stored) { return sameCookie(stored.cookie, cookie); });
}

std::vector<BrowserCookie> CookieSourceMirror::CookiesOfDomain(const String& domain) const {
  String parent = domain;
  if (!parent.starts_with(".")) parent.insert(0, 1, '.');
  std::lock_guard hold(lock_);
  std::vector<BrowserCookie> found;
  for (const Stored& stored : cookies_) {
    String host = stored.cookie.domain;
    if (host.starts_with(".")) host = host.substr(1);
    if (CookieDomainMatches(parent, host)) found.push_back(stored.cookie);
  }
  return found;
}

void CookieSourceMirror::Forget(const String& domain) {
  for (const BrowserCookie& cookie : CookiesOfDomain(domain)) Remove(cookie);
}

std::optional<String> CookieSourceMirror::Cookies(const String& url) {
  UrlHandle parsed = ParseUrl(url);
  if (!parsed) return std::nullopt;
  const std::string scheme = lower(UrlPart(parsed.get(), CURLUPART_SCHEME));
  const std::string host = UrlPart(parsed.get(), CURLUPART_HOST);
  std::string path = UrlPart(parsed.get(), CURLUPART_PATH);
  if (path.empty()) path.push_back('/');
  const int64_t now = CurrentClock().UnixSeconds();

  std::vector<Stored> sent;
  {
    std::lock_guard hold(lock_);
    for (const Stored& stored : cookies_) {
      const BrowserCookie& cookie = stored.cookie;
      if (cookie.expires && *cookie.expires <= now) continue;
      if (cookie.secure && scheme != "https") continue;
      if (!CookieDomainMatches(cookie.domain, host) || !CookiePathMatches(cookie.path, path)) {
        continue;
      }
      sent.push_back(stored);
    }
  }
  if (sent.empty()) return std::nullopt;
  std::stable_sort(sent.begin(), sent.end(), [](const Stored& a, const Stored& b) {
    if (a.cookie.path.size() != b.cookie.path.size()) {
      return a.cookie.path.size() > b.cookie.path.size();
    }
    return a.order < b.order;
  });
  String header;
  for (const Stored& stored : sent) {
    if (!header.empty()) header += "; ";
    // A cookie without a name is sent as its value alone.
    if (!stored.cookie.name.empty()) header += stored.cookie.name + "=";
    header += stored.cookie.value;
  }
  return header;
}
