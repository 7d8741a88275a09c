// Opens a web address in a short-lived browser window, so that the IM client, which handles
// the marketplace's IM web-launch links, opens the buyer's chat. The browser window belongs to
// the application shell, which puts its opener in force at start-up.
#pragma once

#include <chrono>

#include "basekit/String.h"

class WebOpener {
 public:
  virtual ~WebOpener() = default;
  // True once the browser window has reported the first change of its address; false when
  // the window cannot be made or reports nothing within kOpenWebBound.
  virtual bool Open(const String& url) = 0;
};

// How long an opener waits for the browser's first address change.
inline constexpr std::chrono::seconds kOpenWebBound{60};

// The opener in force: one that makes no window (false) unless another is put in force.
WebOpener& CurrentWebOpener();
// Puts an opener in force (nullptr restores the default); it must outlive its use.
void SetCurrentWebOpener(WebOpener* opener);

// Opens the address with the window system's link handler when it has one (the IM helper),
// otherwise through the opener in force.
bool openWeb(const String& url);
