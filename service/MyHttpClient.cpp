#include "service/MyHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "basekit/NetworkSeam.h"
#include "service/MyHttpUrl.h"

namespace {
// What one hop's response headers said; restarted at every status line (1xx answers too),
// and its body up to the exchange's limit.
struct Hop {
  size_t maxBody = kMaxPageBytes;
  bool tooLarge = false;
  std::optional<size_t> declared;  // Content-Length, when the answer gives one
  std::string body;
  std::vector<std::string> setCookies;
  std::optional<std::string> location;
  bool headersDone = false;
};

bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string trimLine(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";  // blanks only
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

constexpr size_t kFirstBodyBlock = size_t{64} << 10;

// The body's next capacity. Doubling, but the last two steps are half the cap and the cap, so
// that the old and the new buffer together never take more than one and a half times the cap.
size_t grownCapacity(size_t current, size_t needed, size_t cap) {
  size_t next = std::max({needed, 2 * current, kFirstBodyBlock});
  const size_t half = cap / 2;
  if (next > half) next = current < half && needed <= half ? half : cap;
  return next;
}

// Makes room for exactly this many bytes (a reserve of the string itself may take more).
void reserveExactly(std::string& body, size_t capacity) {
  std::string grown;
  grown.reserve(capacity);
  grown.append(body);
  body.swap(grown);
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  Hop& hop = *static_cast<Hop*>(context);
  const size_t n = size * count;
  if (n > hop.maxBody - hop.body.size()) {
    hop.tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (hop.body.empty() && hop.declared && *hop.declared <= hop.maxBody &&
      hop.body.capacity() < *hop.declared) {
    reserveExactly(hop.body, *hop.declared);  // the whole body in one piece
  } else if (hop.body.capacity() - hop.body.size() < n) {
    reserveExactly(hop.body, grownCapacity(hop.body.capacity(), hop.body.size() + n, hop.maxBody));
  }
  hop.body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  Hop& hop = *static_cast<Hop*>(context);
  std::string line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const size_t limit = hop.maxBody;  // the one limit of the exchange
    hop = Hop{};
    hop.maxBody = limit;
  } else if (line == "\r\n" || line == "\n") {
    hop.headersDone = true;
  } else if (startsWithNoCase(line, "set-cookie:")) {
    hop.setCookies.push_back(trimLine(line.substr(11)));
  } else if (startsWithNoCase(line, "content-length:")) {
    const std::string value = trimLine(line.substr(15));
    char* end = nullptr;
    const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
    if (!value.empty() && *end == '\0' && std::isdigit(static_cast<unsigned char>(value[0])))
      hop.declared = static_cast<size_t>(length);
  } else if (startsWithNoCase(line, "location:")) {
    std::string target = trimLine(line.substr(9));
    if (!target.empty()) hop.location = std::move(target);  // a blank one points nowhere
  }
  return size * count;
}

// The absolute URL of target (absolute or relative to base) when it is a well-formed http or
// https URL; otherwise the error.
std::pair<std::string, Err> checkedUrl(const std::string* base, const std::string& target) {
  CURLUcode code;
  UrlHandle url = ParseUrl(target, base, CURLU_NON_SUPPORT_SCHEME, &code);
  if (!url) return {"", Error("bad URL \"" + target + "\": " + curl_url_strerror(code))};
  std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    return {"", Error("unsupported protocol scheme \"" + scheme + "\" in \"" + target + "\"")};
  }
  return {UrlPart(url.get(), CURLUPART_URL), std::nullopt};
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Set-Cookie headers of one answer as cookies, without those whose Domain does not match the
// host that set them: a server may set cookies for itself and its parent domains only.
std::vector<HttpCookie> acceptedCookies(const std::vector<std::string>& headers,
                                        const std::string& url) {
  std::vector<HttpCookie> cookies;
  for (const std::string& header : headers) {
    std::optional<HttpCookie> cookie = ParseSetCookie(header);
    if (cookie && SetCookieAllowed(*cookie, url)) cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;
}  // namespace

HttpClient::HttpClient(std::shared_ptr<Jar> jar, HttpTimeouts timeouts)
    : jar_(std::move(jar)), timeouts_(timeouts) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)global;
}

HttpClient::~HttpClient() {
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
}

CURL* HttpClient::acquire() {
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    if (!idle_.empty()) {
      CURL* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void HttpClient::release(CURL* handle) {
  // A reset handle keeps its open connections for the next exchange.
  curl_easy_reset(handle);
  std::lock_guard<std::mutex> hold(idleLock_);
  idle_.push_back(handle);
}

HttpClient::Result HttpClient::Exchange(const std::string& firstUrl, const std::string* form,
                                        const std::string& userAgent, size_t maxBody,
                                        const HopRule& stayOn) {
  auto [url, urlErr] = checkedUrl(nullptr, firstUrl);
  if (urlErr) return {"", urlErr};
  if (stayOn && !stayOn(url)) return {"", Error("\"" + url + "\" is not on an allowed host")};
  // One bound for the whole exchange: a chain of redirects shares it.
  const auto deadline = std::chrono::steady_clock::now() + timeouts_.Total;
  std::unique_ptr<CURL, std::function<void(CURL*)>> lease(acquire(),
                                                          [this](CURL* h) { release(h); });
  if (!lease) return {"", Error("cannot start an HTTP exchange")};
  CURL* handle = lease.get();
  bool post = form != nullptr;
  std::string method = post ? "POST" : "GET";

  Result result;
  for (int redirects = 0;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.err = Error(method + " \"" + url + "\": timed out after " +
                         std::to_string(timeouts_.Total.count()) + " ms and " +
                         std::to_string(redirects) + " redirects");
      break;
    }
    curl_easy_reset(handle);
    Hop hop;
    hop.maxBody = maxBody;
    char detail[CURL_ERROR_SIZE] = "";
    Slist headers;
    auto addHeader = [&headers](const std::string& line) {
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    std::string cookies = CookieHeaderValue(jar_->Cookies(url));
    if (!cookies.empty()) addHeader("Cookie: " + cookies);
    if (post) addHeader("Content-Type: application/x-www-form-urlencoded");
    if (!userAgent.empty()) addHeader("User-Agent: " + userAgent);
    addHeader("Expect:");  // no 100-continue round trip before a larger form

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(timeouts_.Connect, left).count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.Stall.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody));
    if (post) {
      // libcurl sends a request again on a reused connection that closed before any answer;
      // a post on a connection of its own, closed afterwards, reaches the server at most once.
      curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form->data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
    } else {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    Slist seam(ApplyNetworkSeam(handle));

    CURLcode code = curl_easy_perform(handle);
    // Cookies that arrived count even when the body then breaks.
    if (hop.headersDone) jar_->SetCookies(url, acceptedCookies(hop.setCookies, url));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    bool follow = hop.headersDone && isRedirect(status) && hop.location;

    if (hop.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      result.err = Error(method + " \"" + url + "\": the answer is larger than " +
                         std::to_string(maxBody) + " bytes");
      break;
    }
    if (code != CURLE_OK) {
      std::string text = *detail ? detail : curl_easy_strerror(code);
      result.err = Error(method + " \"" + url + "\": " + text);
      if (hop.headersDone && !follow) result.body = std::move(hop.body);
      break;
    }
    if (!follow) {
      result.body = std::move(hop.body);
      break;
    }
    if (++redirects >= kMaxRedirects) {
      result.err = Error(method + " \"" + url + "\": stopped after " +
                         std::to_string(kMaxRedirects) + " redirects");
      break;
    }
    auto [next, nextErr] = checkedUrl(&url, *hop.location);
    if (!nextErr && url.starts_with("https:") && next.starts_with("http:")) {
      nextErr = Error("from https to http \"" + next + "\"");
    }
    if (!nextErr && stayOn && !stayOn(next)) {
      nextErr = Error("\"" + next + "\" is not on an allowed host");
    }
    if (nextErr) {
      result.err = Error(method + " \"" + url + "\": redirect refused: " + nextErr->what());
      break;
    }
    url = std::move(next);
    if (status != 307 && status != 308 && post) {
      post = false;
      method = "GET";
    }
  }
  return result;
}
