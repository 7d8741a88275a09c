// Where the marketplace session's cookies come from after the seller has logged in: the
// embedded browser's cookie store (HTTP-only cookies included). The shell puts that store in
// force; until then no address has cookies. Tests put a double in force.
#pragma once

#include <optional>
#include <utility>

#include "basekit/Error.h"
#include "basekit/String.h"

class CookieSource {
 public:
  virtual ~CookieSource() = default;
  // The cookie string ("a=1; b=2") that the store holds for the address, or none. Any thread.
  virtual std::optional<String> Cookies(const String& url) = 0;
  // Drops every cookie of the domain and its subdomains, so that no later import finds them
  // (the seller logged out). Any thread; a source without cookies of its own has none to drop.
  virtual void Forget(const String& /*domain*/) {}
};

// The source in force (by default one without cookies).
CookieSource& CurrentCookieSource();
// Puts a source in force (nullptr: none, so no address has cookies). It must outlive its use.
void SetCurrentCookieSource(CookieSource* source);

// The error text of an address without cookies.
inline constexpr const char* kNoCookieText = "Can NOT Get Cookie";

// The cookies of the source in force for the address; "" and kNoCookieText when it has none.
std::pair<String, Err> GetCookieInternal(const String& url);
