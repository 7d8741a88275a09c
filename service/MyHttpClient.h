// The HTTP client under one session: libcurl with its cookie engine off, redirects followed
// by hand so that the jar is consulted and fed on every hop, connections reused through a
// pool of idle handles. One client and its jar live until the last exchange on them ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/Error.h"
#include "service/Jar.h"

typedef void CURL;

// Limits of every exchange, so that a silent peer cannot hold the calling thread for ever.
struct HttpTimeouts {
  std::chrono::milliseconds Connect{15000};
  // No byte received for this long ends the exchange (whole seconds: libcurl's granularity).
  std::chrono::seconds Stall{60};
  // The whole of one exchange, every redirect hop included, long enough for the update
  // download on a slow line.
  std::chrono::milliseconds Total{600000};
};

// Where an exchange may go: true for a URL (absolute, as the hop requests it) that it may
// request. Empty: anywhere over http and https.
using HopRule = std::function<bool(const std::string& url)>;

// A redirect answer after this many ends the exchange with an error.
constexpr int kMaxRedirects = 10;

// The largest answer body taken: a page, and a download (the update). A larger one is an
// error, never a cut page.
constexpr size_t kMaxPageBytes = size_t{32} << 20;
constexpr size_t kMaxDownloadBytes = size_t{256} << 20;

class HttpClient {
 public:
  HttpClient(std::shared_ptr<Jar> jar, HttpTimeouts timeouts);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  struct Result {
    std::string body;  // on a failed body read: the bytes read so far; otherwise "" on error
    Err err;
  };

  // One exchange: a GET (form == nullptr) or a form POST of the encoded form. 301, 302 and 303
  // turn a POST into a GET; 307 and 308 repeat it with its body. Only http and https, also on
  // redirects; a redirect from https to http is refused, and a blank Location is no redirect.
  // A POST goes out on a fresh connection, so the transport never sends it twice. A body
  // larger than maxBody ends the exchange with an error. The HTTP status is not examined.
  // userAgent "" sends no User-Agent. Every hop, the first included, must satisfy stayOn; a
  // redirect to a URL that does not is refused with an error. All hops together end within
  // the timeouts' Total.
  Result Exchange(const std::string& url, const std::string* form, const std::string& userAgent,
                  size_t maxBody = kMaxPageBytes, const HopRule& stayOn = {});

  Jar& CookieJar() { return *jar_; }

 private:
  CURL* acquire();
  void release(CURL* handle);

  const std::shared_ptr<Jar> jar_;
  const HttpTimeouts timeouts_;
  std::mutex idleLock_;
  std::vector<CURL*> idle_;
};
