// The service's process-wide flags: whether the delivery service is started, and the seller's
// nick read at its last start. Written by the service control and the order pipeline, read by
// the service dialog; every read and write is atomic and readers get copies.
#pragma once

#include <atomic>
#include <mutex>

#include "basekit/String.h"

// A text read and written as a whole under its own lock.
class GuardedText {
 public:
  String Get() const {
    std::lock_guard lock(lock_);
    return text_;
  }
  void Set(const String& text) {
    std::lock_guard lock(lock_);
    text_ = text;
  }

 private:
  mutable std::mutex lock_;
  String text_;
};

// True while the service is started.
inline std::atomic<bool> serviceRunning{false};
// The seller's nick from the seller home page at the last successful start; "" until then.
inline GuardedText sellerNick;
