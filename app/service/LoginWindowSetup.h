// The marketplace login put in force for the process: the program's own browser profile
// (off the record: its cookies live only in memory, so the copy that the import reads is
// always complete, and nothing of an ended session stays on disk; the saved session keeps
// the seller logged in across restarts), its cookie store as the cookie source, and the
// login window over the main window. Made and dropped on the UI thread.
#pragma once

#include <memory>

class QWebEngineProfile;
class QWidget;
class WebCookieSource;
class WebLoginWindow;

class LoginWindowSetup {
 public:
  // Puts the cookie source and the login window in force.
  explicit LoginWindowSetup(QWidget* mainWindow);
  // Withdraws them again (a start waiting for the window returns), then disposes of the
  // window, the cookie copy and the profile, in that order.
  ~LoginWindowSetup();
  LoginWindowSetup(const LoginWindowSetup&) = delete;
  LoginWindowSetup& operator=(const LoginWindowSetup&) = delete;

  QWebEngineProfile* Profile() const { return profile_.get(); }
  WebLoginWindow& Window() const { return *window_; }

 private:
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<WebCookieSource> cookies_;
  std::unique_ptr<WebLoginWindow> window_;
};
