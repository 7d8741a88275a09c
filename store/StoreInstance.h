// The holder of a store module's process-wide instance: made and loaded (Init) on the first
// Get; a load failure is raised and leaves no instance, so the next Get tries again. The
// instance is never destroyed in a running program (threads may use it up to the exit); tests
// drop it with ResetStoreForTests.
#pragma once

#include <mutex>

#include "store/StoreReset.h"

template <typename T>
class StoreInstance {
 public:
  T* Get() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!instance_) {
      if (!resetRegistered_) {
        RegisterStoreResetForTests([this] { Drop(); });
        resetRegistered_ = true;
      }
      auto* made = new T;
      try {
        made->Init();
      } catch (...) {
        delete made;
        throw;
      }
      instance_ = made;
    }
    return instance_;
  }

 private:
  void Drop() {
    T* dropped;
    {
      std::lock_guard<std::mutex> guard(lock_);
      dropped = instance_;
      instance_ = nullptr;
    }
    delete dropped;  // outside the lock: a destructor may wait for the module's own threads
  }

  std::mutex lock_;
  T* instance_ = nullptr;
  bool resetRegistered_ = false;
};
