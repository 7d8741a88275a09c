// How long a thread waits for another connection's lock on the database: the driver's busy
// wait (up to its timeout) ends at once on a thread whose cancel flag is set, so that a stop
// of the service, or a start that must not wait before its window, is never held by another
// program's lock. The flag is the thread's own; a scope puts one in force and restores the
// one before it.
#pragma once

#include <atomic>

// True when the calling thread's flag in force is set.
bool BusyWaitCancelled();

class BusyWaitCancelScope {
 public:
  explicit BusyWaitCancelScope(const std::atomic<bool>* flag);
  ~BusyWaitCancelScope();
  BusyWaitCancelScope(const BusyWaitCancelScope&) = delete;
  BusyWaitCancelScope& operator=(const BusyWaitCancelScope&) = delete;

 private:
  const std::atomic<bool>* before_;
};
