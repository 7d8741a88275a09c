#include "service/loginwin.h"

#include <atomic>

#include "basekit/Log.h"
#include "service/fullwebbrowsercookie.h"

namespace {
std::atomic<LoginWindow*> currentWindow{nullptr};
}  // namespace

void SetCurrentLoginWindow(LoginWindow* window) { currentWindow.store(window); }

void OpenWangwangLoginWin(const std::function<void()>& done) {
  if (LoginWindow* window = currentWindow.load()) window->ShowAndWait();
  // The import runs whether or not the seller logged in; the nick check afterwards decides.
  LogLine("synCOokie....");
  if (SynCookie() && done) done();
}
