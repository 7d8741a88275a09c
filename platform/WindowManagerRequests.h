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
  // Asks the window manager to minimise the window, as a task bar does (it comes back through
  // Take too).
  void AskMinimise(std::uint32_t window);
  // Makes the window's hints ask for a normal state when it is mapped next (ICCCM WM_HINTS
  // initial state), and returns once the server has it: Qt, clearing the minimised state of a
  // window it withdrew, maps the window before it writes that state, and a window manager that
  // reads the hints first takes the window on minimised again.
  void MapNextAsNormal(std::uint32_t window);

 private:
  struct Connection;
  explicit WindowManagerRequests(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};
