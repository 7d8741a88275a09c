// The session shared by threads (also run under ThreadSanitizer): a Reset while an answer is
// held back, and exchanges on many threads while the session is reset again and again.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "basekit/Hosts.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"

namespace {
// Generous: these exchanges are not about timeouts, and ThreadSanitizer slows them down a lot.
const HttpTimeouts kTestTimeouts{std::chrono::milliseconds(30000), std::chrono::seconds(30),
                                 std::chrono::milliseconds(60000)};

class MyHttpThreadsTest : public ::testing::Test {
 protected:
  MyHttpThreadsTest() : http(kTestTimeouts) {
    fake.RouteMarketplace();
    http.Reset();
  }
  std::string at(const std::string& path) { return kHttp + kTradeHost + path; }

  FakeHttpServer fake;
  MyHttp http;
};

TEST_F(MyHttpThreadsTest, ResetDuringAHeldAnswerFinishesOnTheOldJar) {
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  fake.On("/hold", [&](const FakeRequest&) {
    arrived.set_value();
    released.wait();
    return FakeReply::Raw("late answer").WithCookie("late=1; Domain=.taobao.com");
  });
  http.SetCookieString(kMarketplaceDomain, "old=1");

  std::future<std::pair<String, Err>> held =
      std::async(std::launch::async, [&] { return http.Get(at("/hold")); });
  arrived.get_future().wait();
  http.Reset();  // while the exchange waits for its answer
  auto [during, duringErr] = http.Get(at("/during"));
  release.set_value();
  auto [body, err] = held.get();

  EXPECT_FALSE(err);
  EXPECT_EQ(body, "late answer");
  EXPECT_FALSE(duringErr);
  EXPECT_FALSE(fake.RequestsTo("/during")[0].HasHeader("Cookie"));
  EXPECT_EQ(fake.RequestsTo("/hold")[0].Header("Cookie"), "old=1");
  http.Get(at("/after"));  // the late cookie went to the old jar
  EXPECT_FALSE(fake.RequestsTo("/after")[0].HasHeader("Cookie"));
}

TEST_F(MyHttpThreadsTest, ExchangesOnManyThreadsWhileTheSessionIsReset) {
  fake.On("/page", FakeReply::Gbk("页面").WithCookie("t=1; Domain=.taobao.com"));
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        auto result = t % 2 ? http.Get(at("/page"))
                            : http.Post(at("/page"), PostDataMap{{"i", std::to_string(i)}}.Get());
        if (result.second || result.first.GBKToUTF8() != "页面") {
          ++failures;
          ADD_FAILURE() << (result.second ? result.second->what() : result.first);
        }
        http.SetCookieString(kTradeHost, "n=" + std::to_string(i));
      }
    });
  }
  std::thread resetter([&] {
    while (!done) {
      http.Reset();
      std::this_thread::yield();
    }
  });
  for (std::thread& worker : workers) worker.join();
  done = true;
  resetter.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(fake.Count("/page"), 180);
}
}  // namespace
