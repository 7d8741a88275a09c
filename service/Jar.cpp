/*
 * Keeps cookies in a two-level map, first by lower-case domain and then by name, under one mutex.
 * SetCookies fills the map and Cookies reads it back for a URL's host through JarHost and
 * JarDomainMatches. Before a response's cookies are stored, ParseSetCookie reads each header and
 * SetCookieAllowed checks its Domain against the public-suffix list. ParseCookieString and
 * CookieHeaderValue convert between a browser's cookie text and cookie records.
 */
#include "service/Jar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <libpsl.h>

#include "service/MyHttpUrl.h"

namespace {
// The cast to unsigned char keeps std::tolower from receiving a negative value for a byte above
// 0x7F.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Removes only spaces and tabs. A text made of nothing else yields "".
std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool holdsLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

// The URL is not consulted. A cookie with an empty Domain lands under the key "", which Cookies
// never reads.
void Jar::SetCookies(const std::string& /*url*/, const std::vector<HttpCookie>& list) {
  std::lock_guard<std::mutex> hold(lk);
  for (const HttpCookie& cookie : list) {
    if (holdsLineBreak(cookie.Name) || holdsLineBreak(cookie.Value)) continue;
    cookies[lower(cookie.Domain)][cookie.Name] = cookie;
  }
}

// The host is worked out before the lock is taken. The result follows the map's order: domains
// sorted, then names sorted within each domain.
std::vector<HttpCookie> Jar::Cookies(const std::string& url) {
  std::string host = JarHost(url);
  std::vector<HttpCookie> result;
  std::lock_guard<std::mutex> hold(lk);
  for (const auto& [key, byName] : cookies) {
    if (key.empty() || !JarDomainMatches(key, host)) continue;
    for (const auto& entry : byName) result.push_back(entry.second);
  }
  return result;
}

// Example: the key ".example.com" with the host "a.example.com" gives the domain "example.com",
// found at 2. Since 2+11 is 13, the host's length, and host[1] is '.', this is a match. The host
// "badexample.com" finds it at 3 with 'd' before it, so it does not match.
bool JarDomainMatches(const std::string& key, const std::string& host) {
  std::string domain = key.starts_with('.') ? key.substr(1) : key;
  if (domain.empty()) return false;
  size_t at = host.find(domain);
  if (at == std::string::npos || at + domain.size() != host.size()) return false;
  return at == 0 || host[at - 1] == '.';
}

std::string JarHost(const std::string& url) {
  UrlHandle parsed = ParseUrl(url);
  if (!parsed) return "";
  std::string host = lower(UrlPart(parsed.get(), CURLUPART_HOST));
  std::string port = UrlPart(parsed.get(), CURLUPART_PORT);
  return port.empty() ? host : host + ":" + port;
}

bool IsPublicSuffix(const std::string& domain) {
  // The list libcurl itself uses, from the system's file; the one built into libpsl when
  // that cannot be read. Only listed suffixes count (no "*" rule for unknown top labels). Loaded once, never freed: threads may check up to the exit.
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  std::string name = lower(domain.starts_with('.') ? domain.substr(1) : domain);
  // A domain that is "" or "." counts as a public suffix, so SetCookieAllowed refuses it.
  if (name.empty()) return true;
  // When neither list loads, every name counts as a public suffix, and every cookie that carries a
  // Domain is refused.
  return list == nullptr || psl_is_public_suffix2(list, name.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool SetCookieAllowed(const HttpCookie& cookie, const std::string& url) {
  // A cookie without a Domain is accepted; it is stored under "" and never sent.
  if (cookie.Domain.empty()) return true;
  // A cookie for a whole public suffix (".com") would reach every site under it.
  return !IsPublicSuffix(cookie.Domain) && JarDomainMatches(lower(cookie.Domain), JarHost(url));
}

// Example: "a=\"x y\"; Path=/; Max-Age=60" gives Name "a", Value "x y" (the quotes stripped), Path
// "/" and MaxAge 60.
std::optional<HttpCookie> ParseSetCookie(const std::string& header) {
  size_t end = header.find(';');
  std::string first = header.substr(0, end);
  size_t eq = first.find('=');
  if (eq == std::string::npos) return std::nullopt;
  HttpCookie cookie;
  cookie.Name = trim(first.substr(0, eq));
  cookie.Value = trim(first.substr(eq + 1));
  if (cookie.Name.empty()) return std::nullopt;
  if (cookie.Value.size() >= 2 && cookie.Value.front() == '"' && cookie.Value.back() == '"') {
    cookie.Value = cookie.Value.substr(1, cookie.Value.size() - 2);
  }
  // Each pass takes the text between two semicolons. Attribute names match in any case, unknown
  // ones are skipped, and a repeated attribute keeps its last value.
  while (end != std::string::npos) {
    size_t next = header.find(';', end + 1);
    std::string attribute =
        header.substr(end + 1, next == std::string::npos ? next : next - end - 1);
    end = next;
    size_t split = attribute.find('=');
    std::string key = lower(trim(attribute.substr(0, split)));
    std::string value = split == std::string::npos ? "" : trim(attribute.substr(split + 1));
    if (key == "domain") {
      cookie.Domain = value;
    } else if (key == "path") {
      cookie.Path = value;
    } else if (key == "expires") {
      cookie.Expires = value;
    } else if (key == "max-age") {
      char* rest = nullptr;
      long long seconds = std::strtoll(value.c_str(), &rest, 10);
      // The whole value must be a number: "60s" or "" leaves MaxAge at 0. std::strtoll clamps a
      // value beyond its range to the limit.
      if (!value.empty() && *rest == '\0') cookie.MaxAge = seconds;
    } else if (key == "secure") {
      cookie.Secure = true;
    } else if (key == "httponly") {
      cookie.HttpOnly = true;
    }
  }
  return cookie;
}

// Example: "a=1; b" gives a with the value "1" and b with an empty value. An empty text still
// yields one cookie with an empty name.
std::vector<HttpCookie> ParseCookieString(const std::string& domain, const std::string& text) {
  std::vector<HttpCookie> result;
  size_t start = 0;
  while (true) {
    size_t end = text.find("; ", start);
    std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    size_t eq = piece.find('=');
    HttpCookie cookie;
    cookie.Name = piece.substr(0, eq);
    cookie.Value = eq == std::string::npos ? "" : piece.substr(eq + 1);
    cookie.Domain = domain;
    result.push_back(std::move(cookie));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return result;
}

// No cookies give "".
std::string CookieHeaderValue(const std::vector<HttpCookie>& cookies) {
  std::string header;
  for (const HttpCookie& cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += cookie.Name + "=" + cookie.Value;
  }
  return header;
}
