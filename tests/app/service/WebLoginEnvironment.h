// The embedded browser's surroundings for the login window tests, made once per test program
// before the browser starts, since it reads its flags once: the fake marketplace over plain
// HTTP and its login host's HTTPS twin with a throwaway certificate, trusted through an NSS
// database in the program's own HOME; Chromium's host-resolver rules sending the marketplace's
// hosts to them (the code's addresses stay as they are); the sandbox off (tests run as root);
// the test application. Also the per-test fixture: a fresh store, a session with an empty
// jar, the real clock, a recording status bar, the UI-thread bridge, and the login put in
// force over an owner window at (100, 60), 800 x 600. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/service/LoginWindow.h"
#include "app/service/LoginWindowSetup.h"
#include "basekit/Hosts.h"
#include "service/MyHttp.h"
#include "service/ServiceState.h"
#include "service/StatusBar.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/MarketplaceFixture.h"
#include "tests/fakes/OfflineNetwork.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"
#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/UiThread.h"

class WebLoginEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    marketplace_ = std::make_unique<FakeMarketplace>();
    login_ = std::make_unique<FakeHttpsServer>(std::vector<std::string>{kLoginHost});
    marketplace_->ServeLoginOn(*login_);

    setenv("HOME", home_->Path().c_str(), 1);
    ASSERT_TRUE(TrustInNssDatabase(home_->Path(), login_->CaFile()));

    // The main window's notice pane asks the publisher's site: kept on loopback (refused).
    LoopbackRoutes routes;
    for (const std::string& host : kMarketplaceHosts) {
      routes[host] = host == kLoginHost ? login_->Port() : marketplace_->Port();
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", BrowserRoutingFlags(routes).c_str(), 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    TestApplication();
  }

  void TearDown() override {
    login_.reset();
    marketplace_.reset();
  }

  FakeMarketplace& Marketplace() { return *marketplace_; }
  FakeHttpsServer& LoginSite() { return *login_; }

  static WebLoginEnvironment& Get() { return *instance_; }
  static void Register() {
    instance_ = new WebLoginEnvironment;
    ::testing::AddGlobalTestEnvironment(instance_);
  }

 private:
  inline static WebLoginEnvironment* instance_ = nullptr;
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<FakeMarketplace> marketplace_;
  std::unique_ptr<FakeHttpsServer> login_;
};

// The browser's pages take longer than the windows' own work.
inline bool Eventually(const std::function<bool()>& condition) {
  return WaitUntil(condition, std::chrono::seconds(30));
}

class WebLoginFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    StartUiThreadBridge();  // again, after a test that let the program quit
    SetStatusBarSink(&statusBar);
    http = NewMyHttp();
    mainHttp = http.get();
    serviceRunning = false;
    sellerNick.Set("");
    fake().RenewSession();
    fake().SetSellerNick("墨鹬小店");
    owner.setGeometry(100, 60, 800, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    setup = std::make_unique<LoginWindowSetup>(&owner);
  }

  void TearDown() override {
    setup.reset();
    GetSystemConfigInstance()->Flush();
    mainHttp = nullptr;
    SetStatusBarSink(nullptr);
    StoreFixture::TearDown();
  }

  static FakeMarketplace& fake() { return WebLoginEnvironment::Get().Marketplace(); }
  static std::string Setting(const std::string& key) {
    return GetSystemConfigInstance()->Get(key);
  }

  // Fills the login form of the page once it has loaded and submits it; a non-empty address
  // replaces the one the page would go on to.
  static void SubmitLogin(QWebEnginePage* page, const std::string& user,
                          const std::string& password, const std::string& next = "") {
    std::string script = "var f = document.getElementById('J_StaticForm');"
                         "f.TPL_username.value = '" + user + "';"
                         "f.TPL_password.value = '" + password + "';";
    if (!next.empty()) script += "f.TPL_redirect_url.value = '" + next + "';";
    script += "f.submit();";
    page->runJavaScript(QString::fromStdString(script));
  }

  // Waits until the browser shows the login form.
  static bool LoginFormShown(QWebEngineView* web) {
    auto shown = std::make_shared<bool>(false);
    return Eventually([&] {
      if (*shown) return true;
      web->page()->runJavaScript("document.getElementById('J_StaticForm') !== null",
                                 [shown](const QVariant& result) { *shown = result.toBool(); });
      QTest::qWait(50);
      return *shown;
    });
  }

  QWidget* loginWindow() const { return setup->Window().OpenWindow(); }
  QWebEngineView* browser() const {
    return loginWindow() ? loginWindow()->findChild<QWebEngineView*>("loginBrowser") : nullptr;
  }

  RecordingStatusBar statusBar;
  std::unique_ptr<MyHttp> http;
  QWidget owner;
  std::unique_ptr<LoginWindowSetup> setup;
};

// The test program's main: the browser's surroundings, then every test. The program then ends
// as the system does, without static destructors while the browser's threads still run (the
// leak check runs first). Under the sanitizers scripts/test.sh gives window tests the
// settings the browser's library needs.
inline int RunWebLoginTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  WebLoginEnvironment::Register();
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  _exit(result);
}
