// The process's HTTP session: every page fetch, form post and download of the system goes
// through mainHttp, whose cookie jar holds the seller's marketplace cookies. Bodies come back
// exactly as received (no character conversion) and any HTTP status counts as an answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/Error.h"
#include "basekit/String.h"
#include "service/FormEncode.h"
#include "service/MyHttpClient.h"

class MyHttp {
 public:
  // Starts without a client: NewMyHttp resets it before use.
  explicit MyHttp(HttpTimeouts timeouts = {});

  // Drops every cookie: a new jar and a client bound to it replace the old pair in one step.
  // An exchange already under way finishes on the old pair (its cookies go to the old jar).
  void Reset();
  // Marks the user agent as set when given a non-empty text; the text itself is not kept.
  void SetUserAgent(const std::string& text);

  // One GET exchange: the body (at most kMaxPageBytes), or "" and the error. With a rule,
  // every hop must satisfy it (a redirect elsewhere is an error).
  std::pair<String, Err> Get(const std::string& url, const HopRule& stayOn = {});
  // One GET exchange for a download (at most kMaxDownloadBytes): the body's bytes, or on a
  // failed body read the bytes read so far, with the error. The body is taken in place: the
  // exchange never holds more than one and a half times the cap.
  std::pair<std::string, Err> GetBytes(const std::string& url);
  // One form POST exchange, on a fresh connection: the body, or "" and the error. Every hop
  // stays on the hosts the post was meant for (see PostHostRule); a redirect elsewhere, 307
  // and 308 with the body or any other without it, is refused as an error.
  std::pair<String, Err> Post(const std::string& url, const FormValues& values);

  // Stores the cookies of a browser cookie string ("a=1; b=2") under the domain.
  void SetCookieString(const std::string& domain, const std::string& cookieString);

 private:
  std::shared_ptr<HttpClient> client();

  const HttpTimeouts timeouts_;
  std::mutex lock_;  // guards the pair's replacement and uaSet
  std::shared_ptr<HttpClient> Client;
  bool uaSet = false;
};

// The process's one session, made at start-up with NewMyHttp and never replaced.
extern MyHttp* mainHttp;

// A new session with an empty jar (the process keeps the first one for its whole life).
std::unique_ptr<MyHttp> NewMyHttp(HttpTimeouts timeouts = {});

// The process-wide user-agent text; it stays empty, so requests carry no User-Agent.
std::string GetUserAgent();

// The exchanges on mainHttp.
std::pair<String, Err> GetContent(const std::string& url, const HopRule& stayOn = {});
std::pair<std::string, Err> GetBytes(const std::string& url);
std::pair<String, Err> PostContent(const std::string& url, const PostData& data);
// No form data: an empty body with the form content type.
std::pair<String, Err> PostContent(const std::string& url);
