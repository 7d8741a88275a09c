// The tests' way to drop the store's process-wide instances between cases.
#include "store/StoreReset.h"

#include <mutex>
#include <vector>

namespace {

struct ResetRegistry {
  std::mutex lock;
  std::vector<std::function<void()>> resets;
};

ResetRegistry& Registry() {
  static ResetRegistry* registry = new ResetRegistry;  // never destroyed: see OpenDb's lock
  return *registry;
}

}  // namespace

void RegisterStoreResetForTests(std::function<void()> reset) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  Registry().resets.push_back(std::move(reset));
}

void ResetStoreForTests() {
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard<std::mutex> guard(Registry().lock);
    resets = Registry().resets;
  }
  for (const auto& reset : resets) reset();
}
