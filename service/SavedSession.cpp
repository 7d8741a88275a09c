#include "service/SavedSession.h"

#include "basekit/Json.h"
#include "basekit/Log.h"
#include "service/CookieSource.h"
#include "service/MyHttp.h"
#include "store/SystemConfig.h"

namespace {
const char* const kSavedCookiesKey = "cookies_string_map";
}  // namespace

bool SynCookie() {
  JsonMap saved;
  for (const std::string& host : kCookieHosts) {
    auto [cookies, err] = GetCookieInternal(kHttp + host);
    if (err) {
      LogLine(err->what());
      return false;
    }
    mainHttp->SetCookieString(kCookieParentDomain, cookies);
    saved[host] = cookies;
  }
  // Only texts are encoded, so the encoding cannot fail.
  GetSystemConfigInstance()->Set(kSavedCookiesKey, saved.JsonEncode().Json);
  return true;
}

void ForgetSavedSession() {
  GetSystemConfigInstance()->Set(kSavedCookiesKey, "");
  CurrentCookieSource().Forget(kMarketplaceDomain);
}

void InitCookie() {
  const String text = GetSystemConfigInstance()->Get(kSavedCookiesKey);
  if (text.empty()) return;
  JsonMap saved;
  if (!JsonString(text).JsonDecode(saved).empty()) {
    // Named by its key only: the value holds the session's credentials.
    LogLine(std::string(kSavedCookiesKey) + " is no JSON object; no saved session restored");
    return;
  }
  // Under the parent domain, as the import bound them, so that every host the service reads
  // (the seller host is no cookie host) gets them; in the import's host order, so that a name
  // that several hosts reported keeps the later host's value. Only the cookie hosts' members
  // are the import's.
  for (const std::string& host : kCookieHosts) {
    auto member = saved.find(host);
    if (member == saved.end()) continue;
    if (const String* cookies = member->second.Text()) {
      mainHttp->SetCookieString(kCookieParentDomain, *cookies);
    }
  }
}
