// The service's surroundings for the control and cycle tests: the fake marketplace with a
// logged-in session (MarketplaceFixture), the real clock (so that the runner's timer really
// sleeps between cycles), a browser cookie store and a login window that the test scripts,
// and the service stopped again at the end. Also the cookie store double on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/CookieSource.h"
#include "service/DeamonEventMgr.h"
#include "service/LoginWindow.h"
#include "service/Member.h"
#include "service/SavedSession.h"
#include "service/ServiceState.h"
#include "tests/fakes/MarketplaceFixture.h"

// A browser cookie store holding the cookies of the addresses it was given.
class StoredCookies final : public CookieSource {
 public:
  std::optional<String> Cookies(const String& url) override {
    std::lock_guard hold(lock_);
    asked_.push_back(url);
    auto found = cookies_.find(url);
    if (found == cookies_.end()) return std::nullopt;
    return found->second;
  }
  void Put(const std::string& url, const std::string& cookies) {
    std::lock_guard hold(lock_);
    cookies_[url] = cookies;
  }
  void Erase(const std::string& url) {
    std::lock_guard hold(lock_);
    cookies_.erase(url);
  }
  // The same cookies for every cookie host.
  void PutEverywhere(const std::string& cookies) {
    for (const std::string& host : kCookieHosts) Put(kHttp + host, cookies);
  }
  std::vector<std::string> Asked() const {
    std::lock_guard hold(lock_);
    return asked_;
  }

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> cookies_;
  std::vector<std::string> asked_;
};

// A login window that runs the test's script while it is "open" and counts its openings and
// the most that were open at once; Close is recorded, and a script may wait for it.
class ScriptedLoginWindow final : public LoginWindow {
 public:
  void ShowAndWait() override {
    const int now = ++open_;
    ++opened;  // after: once counted, the window is open
    for (int seen = mostAtOnce.load();
         now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
    }
    if (whileOpen) whileOpen();
    --open_;
  }
  void Close() override {
    std::lock_guard hold(lock_);
    if (open_ > 0) ++closes_;
    closed_.notify_all();
  }
  // For a script: waits until Close has been called while the window is open, at most the
  // bound; gives whether it was.
  bool WaitForClose(std::chrono::seconds bound) {
    std::unique_lock hold(lock_);
    return closed_.wait_for(hold, bound, [this] { return closes_ > 0; });
  }
  std::function<void()> whileOpen;  // set before the window can open
  std::atomic<int> opened{0};
  std::atomic<int> mostAtOnce{0};

 private:
  std::atomic<int> open_{0};
  std::mutex lock_;
  std::condition_variable closed_;
  int closes_ = 0;
};

class ServiceCycleFixture : public MarketplaceFixture {
 protected:
  void SetUp() override {
    MarketplaceFixture::SetUp();
    SetCurrentClock(nullptr);
    SetCurrentCookieSource(&browserCookies);
    SetCurrentLoginWindow(&loginWindow);
    Set("check_order_timeout", "3600");  // one cycle per start unless a test says otherwise
    fake.SetSellerNick("賣家小號");
  }

  void TearDown() override {
    stopAllService();  // waits for a cycle under way
    serviceRunning = false;
    SetCurrentLoginWindow(nullptr);
    SetCurrentCookieSource(nullptr);
    MarketplaceFixture::TearDown();
  }

  // The seller logs in inside the window: the marketplace knows the session again and the
  // browser's store holds its cookie.
  void LoginSucceedsInTheWindow() {
    loginWindow.whileOpen = [this] {
      fake.RenewSession();
      browserCookies.PutEverywhere(fake.SessionCookie());
    };
  }

  static std::vector<DeamonEventPtr> Events() { return GetDeamonEventMgrInstace()->Events(); }

  static JsonMap Result(int success, const std::string& msg) {
    return JsonMap{{"SUCCESS", success}, {"MSG", msg}, {"ENO", 0}};
  }

  StoredCookies browserCookies;
  ScriptedLoginWindow loginWindow;
};
