// A test fixture for the service's work against the marketplace: a fresh store (StoreFixture),
// the fake marketplace on loopback, a logged-in process session (mainHttp) with short
// timeouts, virtual time for every pause, a recording status bar and the service flags
// cleared. Header-only: the tests that use it link the service library themselves.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/String.h"
#include "service/MyHttp.h"
#include "service/ServiceState.h"
#include "service/StatusBar.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/fakes/VirtualClock.h"

// Keeps every status-bar text in the order handed over.
class RecordingStatusBar : public StatusBarSink {
 public:
  void SetStatusBarText(const String& text) override {
    std::lock_guard hold(lock_);
    texts_.push_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard hold(lock_);
    return texts_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
};

class MarketplaceFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    SetCurrentClock(&clock);
    SetStatusBarSink(&statusBar);
    HttpTimeouts timeouts;
    timeouts.Connect = std::chrono::milliseconds(5000);
    timeouts.Stall = std::chrono::seconds(10);
    timeouts.Total = std::chrono::milliseconds(20000);
    http = NewMyHttp(timeouts);
    mainHttp = http.get();
    LogIn();
    serviceRunning = false;
    sellerNick.Set("");
  }

  void TearDown() override {
    GetSystemConfigInstance()->Flush();
    mainHttp = nullptr;
    SetStatusBarSink(nullptr);
    SetCurrentClock(nullptr);
    StoreFixture::TearDown();
  }

  void LogIn() { http->SetCookieString(FakeMarketplace::CookieDomain(), fake.SessionCookie()); }
  static void Set(const std::string& key, const std::string& value) {
    GetSystemConfigInstance()->Set(key, value);
  }

  VirtualClock clock;
  RecordingStatusBar statusBar;
  FakeMarketplace fake;
  std::unique_ptr<MyHttp> http;
};
