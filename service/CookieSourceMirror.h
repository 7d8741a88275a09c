// A copy of the embedded browser's cookie store, fed with every cookie the browser adds or
// removes, that answers as the browser would send its cookies to an address: host-only and
// domain cookies matched on a label boundary, paths matched, secure cookies for https only,
// expired cookies left out. The browser's side feeds it on the UI thread; the service reads
// it on its own threads; every operation is thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "basekit/String.h"
#include "service/CookieSource.h"

// One cookie as the browser's store reports it.
struct BrowserCookie {
  String name;
  String value;
  // ".example.com" for a cookie set with a Domain attribute (sent to the domain and its
  // subdomains); the bare host for a host-only cookie (sent to that host alone).
  String domain;
  String path = "/";
  std::optional<int64_t> expires;  // Unix seconds; none for a session cookie
  bool secure = false;
  bool httpOnly = false;
};

class CookieSourceMirror final : public CookieSource {
 public:
  // Stores the cookie, replacing one with the same name, domain and path.
  void Add(const BrowserCookie& cookie);
  // Drops the cookie with the same name, domain and path, if any.
  void Remove(const BrowserCookie& cookie);
  // Every cookie that the domain's Forget drops (exposed so that the browser's side can drop
  // the same ones from its own store).
  std::vector<BrowserCookie> CookiesOfDomain(const String& domain) const;

  // The Cookie header a browser sends to the address: longer paths first, then the older
  // cookie first; none when no cookie goes there (or the address does not parse).
  std::optional<String> Cookies(const String& url) override;
  void Forget(const String& domain) override;

 private:
  struct Stored {
    BrowserCookie cookie;
    uint64_t order;  // when it was first stored
  };

  mutable std::mutex lock_;
  std::vector<Stored> cookies_;
  uint64_t nextOrder_ = 0;
};

// True when a cookie of the store's domain goes to the host (both compared in lower case).
bool CookieDomainMatches(const String& cookieDomain, const String& host);
// True when a cookie of the path goes to the request path (the request path is the cookie
// path, or starts with it where the cookie path ends in "/" or the next character is "/").
bool CookiePathMatches(const String& cookiePath, const String& requestPath);
