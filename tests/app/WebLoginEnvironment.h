// The embedded browser's surroundings for the login window tests, made once per test program
// before the browser starts, since it reads its flags once: the fake marketplace over plain
// HTTP and its login host's HTTPS twin with a throwaway certificate, trusted through an NSS
// database in the program's own HOME; Chromium's host-resolver rules sending the marketplace's
// hosts to them (the code's addresses stay as they are); the sandbox off (tests run as root);
// the application object. Also the per-test fixture: a fresh store, a session with an empty
// jar, the real clock and a recording status bar. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "service/Hosts.h"
#include "service/MyHttp.h"
#include "service/ServiceState.h"
#include "service/StatusBar.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeMarketplace.h"
#include "tests/fakes/MarketplaceFixture.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/fakes/TempDir.h"

class WebLoginEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    screenshots_ = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(screenshots_);
    home_ = std::make_unique<TempDir>();
    marketplace_ = std::make_unique<FakeMarketplace>();
    login_ = std::make_unique<FakeHttpsServer>(std::vector<std::string>{kLoginHost});
    marketplace_->ServeLoginOn(*login_);

    setenv("HOME", home_->Path().c_str(), 1);
    const std::string nss = "sql:" + (home_->Path() / ".pki" / "nssdb").string();
    std::filesystem::create_directories(home_->Path() / ".pki" / "nssdb");
    const std::string made = "certutil -d " + nss + " -N --empty-password";
    const std::string trusted = "certutil -d " + nss + " -A -t C,, -n tidewell-test-ca -i " +
                                login_->CaFile().string();
    ASSERT_EQ(std::system(made.c_str()), 0);
    ASSERT_EQ(std::system(trusted.c_str()), 0);

    std::string rules;
    for (const std::string& host : kMarketplaceHosts) {
      const int port = host == kLoginHost ? login_->Port() : marketplace_->Port();
      rules += (rules.empty() ? "" : ",") + ("MAP " + host + " 127.0.0.1:" + std::to_string(port));
    }
    // Quoted inside the value: the value is split at blanks.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", ("--host-resolver-rules=\"" + rules + "\"").c_str(), 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }

  void TearDown() override {
    app_.reset();
    login_.reset();
    marketplace_.reset();
  }

  FakeMarketplace& Marketplace() { return *marketplace_; }
  FakeHttpsServer& LoginSite() { return *login_; }

  // Saves the widget's picture as <build tests folder>/screenshots/<name>.png.
  std::filesystem::path Screenshot(QWidget* widget, const std::string& name) {
    const std::filesystem::path file = screenshots_ / (name + ".png");
    // The whole screen's part under the window, so that the browser's page shows as drawn.
    const QRect area = widget->frameGeometry();
    QPixmap picture = widget->screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                   area.height());
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string()))) << file;
    return file;
  }

  static WebLoginEnvironment& Get() { return *instance_; }
  static void Register() {
    instance_ = new WebLoginEnvironment;
    ::testing::AddGlobalTestEnvironment(instance_);
  }

 private:
  inline static WebLoginEnvironment* instance_ = nullptr;
  int argc_ = 1;
  char name_[16] = "tidewell_test";
  char* argv_[2] = {name_, nullptr};
  std::filesystem::path screenshots_;
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<FakeMarketplace> marketplace_;
  std::unique_ptr<FakeHttpsServer> login_;
  std::unique_ptr<QApplication> app_;
};

// Serves the UI thread's events until the condition holds or the time is up; gives the
// condition at the end.
template <class Condition>
bool Eventually(Condition condition, int milliseconds = 30000) {
  for (int waited = 0; !condition() && waited < milliseconds; waited += 10) QTest::qWait(10);
  return condition();
}

class WebLoginFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    SetStatusBarSink(&statusBar);
    http = NewMyHttp();
    mainHttp = http.get();
    serviceRunning = false;
    sellerNick.Set("");
    fake().RenewSession();
    fake().SetSellerNick("墨鹬小店");
  }

  void TearDown() override {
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

  RecordingStatusBar statusBar;
  std::unique_ptr<MyHttp> http;
};
