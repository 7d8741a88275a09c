// The marketplace login: the seller logs in inside the embedded browser's login window, and
// the browser's cookies are imported into the session afterwards. The window itself belongs to
// the shell, which puts it in force; until then opening it shows nothing. Also the window's
// addresses: where it opens, where it closes itself, and how an address is logged.
#pragma once

#include <functional>

#include "basekit/String.h"

class LoginWindow {
 public:
  virtual ~LoginWindow() = default;
  // Shows the login window and returns once it has been closed (by the seller, or by itself
  // when the browser reaches the personal or seller home page). Called off the UI thread;
  // the window lives on the UI thread while the caller waits.
  virtual void ShowAndWait() = 0;
  // Any thread: closes the window if one is open, so that its waiter returns.
  virtual void Close() {}
};

// The window in force (by default none: opening returns at once).
LoginWindow& CurrentLoginWindow();
// Puts a window in force (nullptr: none). It must outlive its use.
void SetCurrentLoginWindow(LoginWindow* window);

// Shows the login window and waits until it is closed, then imports the browser's cookies
// (SynCookie); calls done only when the import succeeded.
void OpenWangwangLoginWin(const std::function<void()>& done);

// The login page, asked to send the browser on to the personal host's root afterwards.
String LoginAddress();
// True at exactly the personal home page or the seller home page over plain http (the whole
// text: another scheme, a query or a fragment does not match).
bool ClosesLoginWindow(const String& address);
// The address as it may be logged: without its query and fragment, which can carry tokens.
String AddressForLog(const String& address);
// A text as it may be logged: every address in it ("scheme://" up to the next blank, quote or
// bracket) as AddressForLog gives it.
String AddressesForLog(const String& text);

// Where a window of the size goes so that it stands centred over the owner window (outer
// geometry); a remainder of the halving is dropped, as integer division drops it.
struct WindowOrigin {
  int x = 0;
  int y = 0;
  bool operator==(const WindowOrigin&) const = default;
};
WindowOrigin CentredOver(int ownerX, int ownerY, int ownerWidth, int ownerHeight, int width,
                         int height);
