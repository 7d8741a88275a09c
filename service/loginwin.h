// The marketplace login: the seller logs in inside the embedded browser's login window, and
// the browser's cookies are imported into the session afterwards. The window itself belongs to
// the shell, which puts it in force; until then opening it shows nothing.
#pragma once

#include <functional>

class LoginWindow {
 public:
  virtual ~LoginWindow() = default;
  // Shows the login window and returns once it has been closed (by the seller, or by itself
  // when the browser reaches the personal or seller home page). Called off the UI thread;
  // the window lives on the UI thread while the caller waits.
  virtual void ShowAndWait() = 0;
};

// Puts a window in force (nullptr: none, opening returns at once). It must outlive its use.
void SetCurrentLoginWindow(LoginWindow* window);

// Shows the login window and waits until it is closed, then imports the browser's cookies
// (SynCookie); calls done only when the import succeeded.
void OpenWangwangLoginWin(const std::function<void()>& done);
