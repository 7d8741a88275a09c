// The process-wide implementation of an interface that the shell or a test can put in force,
// with a default that serves while none is set (the clock, the window system, the browser
// launcher, the message boxes).
#pragma once

#include <atomic>

template <class Interface, class Default>
class Replaceable {
 public:
  Interface& Get() {
    Interface* chosen = current_.load(std::memory_order_acquire);
    return chosen ? *chosen : fallback();
  }
  // nullptr restores the default; a chosen one must outlive its use.
  void Set(Interface* chosen) { current_.store(chosen, std::memory_order_release); }

 private:
  static Interface& fallback() {
    static Default instance;
    return instance;
  }
  std::atomic<Interface*> current_{nullptr};
};
