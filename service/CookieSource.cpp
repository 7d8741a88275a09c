#include "service/CookieSource.h"

#include "basekit/Replaceable.h"

namespace {
class NoCookies final : public CookieSource {
 public:
  std::optional<String> Cookies(const String&) override { return std::nullopt; }
};

Replaceable<CookieSource, NoCookies> current;
}  // namespace

CookieSource& CurrentCookieSource() { return current.Get(); }

void SetCurrentCookieSource(CookieSource* source) { current.Set(source); }

std::pair<String, Err> GetCookieInternal(const String& url) {
  std::optional<String> cookies = CurrentCookieSource().Cookies(url);
  if (!cookies) return {"", Error(kNoCookieText)};
  return {*cookies, std::nullopt};
}
