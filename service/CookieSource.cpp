#include "service/CookieSource.h"

#include <atomic>

namespace {
std::atomic<CookieSource*> currentSource{nullptr};
}  // namespace

void SetCurrentCookieSource(CookieSource* source) { currentSource.store(source); }

std::pair<String, Err> GetCookieInternal(const String& url) {
  CookieSource* source = currentSource.load();
  std::optional<String> cookies = source ? source->Cookies(url) : std::nullopt;
  if (!cookies) return {"", Error(kNoCookieText)};
  return {*cookies, std::nullopt};
}
