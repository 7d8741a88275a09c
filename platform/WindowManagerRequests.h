// What other programs ask the X window manager to do with a window: a task bar or pager
// minimising it (WM_CHANGE_STATE, _NET_WM_STATE) or bringing it up (_NET_ACTIVE_WINDOW). These requests go to the root window, where only a connection
// watching the root's children sees them; this one has an X connection of its own for that.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct WindowManagerRequest {
  enum class Kind { Minimise, ActivateFromPager };
  Kind kind;
  std::uint32_t window;  // the client window the request names
};

class WindowManagerRequests {
 public:
  // Connects to the display (nullptr: $DISPLAY); nullptr when it cannot.
  static std::unique_ptr<WindowManagerRequests> Open(const char* display);
  ~WindowManagerRequests();
  WindowManagerRequests(const WindowManagerRequests&) = delete;
  WindowManagerRequests& operator=(const WindowManagerRequests&) = delete;

  // Readable when requests (or other events of the root's children) have come in.
  int Fd() const;
  // The minimise and activation requests received since the last call; never blocks.
  std::vector<WindowManagerRequest> Take();

 private:
  struct Connection;
  explicit WindowManagerRequests(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};
