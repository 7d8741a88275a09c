// The lock beside the executable that keeps two programs from upgrading it at once: the old
// program holds it while it makes and starts the upgrade copy, the copy while it writes the
// new executable, the new program while it removes the leftovers. Released when the holder
// ends.
#pragma once

#include <chrono>

#include "basekit/String.h"

class UpgradeLock {
 public:
  // The lock file of the executable.
  static String PathFor(const String& executable);

  // Tries to take the lock, waiting up to the duration (0: one try). Each wait goes through the
  // clock in force.
  UpgradeLock(const String& executable, std::chrono::milliseconds wait);
  ~UpgradeLock();
  UpgradeLock(const UpgradeLock&) = delete;
  UpgradeLock& operator=(const UpgradeLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Why it is not held ("" when held).
  const String& Error() const { return error_; }

 private:
  int fd_ = -1;
  String error_;
};
