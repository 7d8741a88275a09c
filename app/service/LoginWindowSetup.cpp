/*
 * Builds the profile, the cookie source and the login window in member order, each taking the one
 * before, and puts the source and the window in force. On destruction it first withdraws them,
 * then resets them in reverse order.
 */
#include "app/service/LoginWindowSetup.h"

#include <QWebEngineProfile>

#include "app/service/CookieSource.h"
#include "app/service/LoginWindow.h"
#include "service/CookieSource.h"
#include "service/LoginWindow.h"

LoginWindowSetup::LoginWindowSetup(QWidget* mainWindow)
    : profile_(std::make_unique<QWebEngineProfile>()),  // no storage name: off the record
      cookies_(std::make_unique<WebCookieSource>(profile_->cookieStore())),
      window_(std::make_unique<WebLoginWindow>(mainWindow, profile_.get())) {
  SetCurrentCookieSource(cookies_.get());
  SetCurrentLoginWindow(window_.get());
}

LoginWindowSetup::~LoginWindowSetup() {
  SetCurrentLoginWindow(nullptr);
  SetCurrentCookieSource(nullptr);
  window_.reset();
  cookies_.reset();
  profile_.reset();
}
