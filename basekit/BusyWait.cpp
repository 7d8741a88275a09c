/*
 * A thread-local pointer holds the flag in force, and scopes nest by saving and restoring the
 * pointer before them.
 */
#include "basekit/BusyWait.h"

namespace {
thread_local const std::atomic<bool>* inForce = nullptr;
}  // namespace

bool BusyWaitCancelled() { return inForce && inForce->load(); }

BusyWaitCancelScope::BusyWaitCancelScope(const std::atomic<bool>* flag) : before_(inForce) {
  inForce = flag;
}

BusyWaitCancelScope::~BusyWaitCancelScope() { inForce = before_; }
