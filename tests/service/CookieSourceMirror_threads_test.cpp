// The browser's cookie copy used from several threads at once, as the login window's UI
// thread feeds it while the service's threads read and forget: every answer is a whole
// cookie string of cookies that were in the copy.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/CookieSourceMirror.h"

namespace {

BrowserCookie Cookie(const std::string& name, const std::string& value, const std::string& domain) {
  BrowserCookie cookie;
  cookie.name = name;
  cookie.value = value;
  cookie.domain = domain;
  return cookie;
}

TEST(CookieSourceMirrorThreadsTest, FeedReadAndForgetAtOnce) {
  CookieSourceMirror mirror;
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int round = 0; round < 2000; ++round) {
      const std::string value = std::to_string(round);
      mirror.Add(Cookie("cookie2", value, ".taobao.com"));
      mirror.Add(Cookie("lgc", value, "login.taobao.com"));
      if (round % 7 == 0) mirror.Remove(Cookie("lgc", value, "login.taobao.com"));
    }
    stop = true;
  });
  std::thread forgetter([&] {
    while (!stop) mirror.Forget("taobao.com");
  });
  std::vector<std::thread> readers;
  std::atomic<int> malformed{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::optional<String> sent = mirror.Cookies("http://login.taobao.com/");
        if (sent && !sent->starts_with("cookie2=") && !sent->starts_with("lgc=")) ++malformed;
      }
    });
  }
  feeder.join();
  forgetter.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(malformed.load(), 0);
  mirror.Add(Cookie("t", "1", ".taobao.com"));
  EXPECT_TRUE(mirror.Cookies("http://www.taobao.com").has_value());
}

}  // namespace
