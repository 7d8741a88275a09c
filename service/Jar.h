// The HTTP session's cookie jar: cookies kept by lower-case domain and name under one lock,
// fed from every response and chosen for every request by the request's host.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One cookie. Only name, value and domain are consulted; the other attributes are carried.
struct HttpCookie {
  std::string Name;
  std::string Value;
  std::string Domain;  // as the Domain attribute reads, a leading dot kept; "" when absent
  std::string Path;
  std::string Expires;  // the attribute's text
  int64_t MaxAge = 0;   // seconds; 0 when absent
  bool Secure = false;
  bool HttpOnly = false;

  bool operator==(const HttpCookie&) const = default;
};

class Jar {
 public:
  // Stores the cookies in list order, each under its lower-case domain, replacing a cookie of
  // the same name there. A cookie whose name or value holds CR or LF is dropped, so nothing
  // from a response can break the Cookie header of a later request.
  void SetCookies(const std::string& url, const std::vector<HttpCookie>& cookies);
  // The cookies to send to the URL's host (lower case, port kept): every cookie stored under a
  // domain that matches the host (JarDomainMatches); never one stored without a domain.
  std::vector<HttpCookie> Cookies(const std::string& url);

 private:
  std::mutex lk;
  std::map<std::string, std::map<std::string, HttpCookie>> cookies;
};

// True when cookies stored under the jar key (a lower-case domain) go to the lower-case host:
// without one leading dot, the key's first occurrence in the host ends at the host's end, and
// on a label boundary (the host is the domain or ends with "." + domain).
bool JarDomainMatches(const std::string& key, const std::string& host);

// The host part of a URL as the jar compares it: lower case, with ":port" when the URL gives
// a port; "" when the URL has no host.
std::string JarHost(const std::string& url);

// True for a domain (one leading dot ignored, any case) that the public-suffix list names, such
// as "com" or "com.cn", and for "".
bool IsPublicSuffix(const std::string& domain);

// True when a response from the URL may set the cookie: its Domain is the URL's host or a
// parent domain of it and no public suffix, or it has none (then it is stored, never sent).
bool SetCookieAllowed(const HttpCookie& cookie, const std::string& url);

// One Set-Cookie header value ("name=value; Domain=...; Path=...; ..."): none when it has no
// "=" in its first part or an empty name.
std::optional<HttpCookie> ParseSetCookie(const std::string& header);

// A cookie string as a browser's store gives it ("a=1; b=2"), split at every "; " and each
// piece at its first "=" (no "=": an empty value); nothing trimmed; every cookie gets the domain.
std::vector<HttpCookie> ParseCookieString(const std::string& domain, const std::string& text);

// The Cookie header value for the cookies: name=value pairs joined by "; ".
std::string CookieHeaderValue(const std::vector<HttpCookie>& cookies);
