/*
 * Wraps one shared HttpClient and its cookie jar behind a lock so that Reset can swap them while
 * exchanges run; each exchange copies the client pointer first and works on that copy to its end.
 * The free functions send every fetch and post through mainHttp, answering kNoSession while it is
 * unset or has no client. The page methods turn a failed exchange into an empty body with its
 * error.
 */
#include "service/MyHttp.h"

#include "service/HostRule.h"

MyHttp* mainHttp = nullptr;

namespace {
std::mutex userAgentLock;
const std::string userAgentText;  // never written: requests go without a user agent

const Error kNoSession("the HTTP session has not been made");
}  // namespace

MyHttp::MyHttp(HttpTimeouts timeouts) : timeouts_(timeouts) {}

void MyHttp::Reset() {
  // Built before the lock is taken, so the lock is held only for the swap itself.
  auto fresh = std::make_shared<HttpClient>(std::make_shared<Jar>(), timeouts_);
  std::shared_ptr<HttpClient> old;
  {
    std::lock_guard<std::mutex> hold(lock_);
    old = std::exchange(Client, std::move(fresh));
    uaSet = false;
  }
  SetUserAgent(GetUserAgent());
  // The old pair goes when its last exchange ends (or here, outside the lock).
}

void MyHttp::SetUserAgent(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!text.empty() && !uaSet) uaSet = true;
}

// The returned copy keeps the client and its jar alive for the caller's exchange even if Reset
// replaces them meanwhile.
std::shared_ptr<HttpClient> MyHttp::client() {
  std::lock_guard<std::mutex> hold(lock_);
  return Client;
}

std::pair<String, Err> MyHttp::Get(const std::string& url, const HopRule& stayOn) {
  std::shared_ptr<HttpClient> pair = client();
  if (!pair) return {"", kNoSession};
  HttpClient::Result result = pair->Exchange(url, nullptr, GetUserAgent(), kMaxPageBytes, stayOn);
  // A failed exchange drops any partial body, so callers see "" whenever err is set.
  if (result.err) return {"", result.err};
  return {String(std::move(result.body)), std::nullopt};
}

std::pair<std::string, Err> MyHttp::GetBytes(const std::string& url) {
  std::shared_ptr<HttpClient> pair = client();
  if (!pair) return {{}, kNoSession};
  HttpClient::Result result = pair->Exchange(url, nullptr, GetUserAgent(), kMaxDownloadBytes);
  return {std::move(result.body), result.err};
}

std::pair<String, Err> MyHttp::Post(const std::string& url, const FormValues& values) {
  std::shared_ptr<HttpClient> pair = client();
  if (!pair) return {"", kNoSession};
  std::string form = EncodeForm(values);
  // The body stays on the hosts the post was meant for: a redirect elsewhere is refused.
  HttpClient::Result result =
      pair->Exchange(url, &form, GetUserAgent(), kMaxPageBytes, PostHostRule(url));
  if (result.err) return {"", result.err};
  return {String(std::move(result.body)), std::nullopt};
}

void MyHttp::SetCookieString(const std::string& domain, const std::string& cookieString) {
  std::shared_ptr<HttpClient> pair = client();
  // Without a client the cookies are dropped and no error is reported.
  if (pair) pair->CookieJar().SetCookies("", ParseCookieString(domain, cookieString));
}

std::unique_ptr<MyHttp> NewMyHttp(HttpTimeouts timeouts) {
  auto http = std::make_unique<MyHttp>(timeouts);
  // Reset gives the new session its first client and jar; before that every exchange would answer
  // kNoSession.
  http->Reset();
  return http;
}

std::string GetUserAgent() {
  std::lock_guard<std::mutex> hold(userAgentLock);
  return userAgentText;
}

std::pair<String, Err> GetContent(const std::string& url, const HopRule& stayOn) {
  if (!mainHttp) return {"", kNoSession};
  return mainHttp->Get(url, stayOn);
}

std::pair<std::string, Err> GetBytes(const std::string& url) {
  if (!mainHttp) return {{}, kNoSession};
  return mainHttp->GetBytes(url);
}

std::pair<String, Err> PostContent(const std::string& url, const PostData& data) {
  if (!mainHttp) return {"", kNoSession};
  return mainHttp->Post(url, data.Get());
}

std::pair<String, Err> PostContent(const std::string& url) {
  return PostContent(url, PostDataMutilMap());
}
