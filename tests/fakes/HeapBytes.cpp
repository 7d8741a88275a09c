/*
 * Replaces the global operator new and delete so that each block is counted at the size
 * malloc_usable_size reports for it. The count goes up on allocation and down on release, and a
 * running peak is kept beside it. Both counters are atomics, so any thread may allocate, and
 * StartHeapPeak resets the peak to the live count.
 */
#include "tests/fakes/HeapBytes.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size) {
  // A request for zero bytes still gets a distinct block, since operator new must return a unique
  // pointer.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(block);
  // Raises the peak only when the new count is higher; a failed exchange reloads peak and retries.
  // With peak 100 and two threads reaching 120 and 130, the peak ends at 130.
  for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
  return block;
}

void uncounted(void* block) {
  if (!block) return;
  liveBytes -= malloc_usable_size(block);
  std::free(block);
}
}  // namespace

std::size_t HeapLiveBytes() { return liveBytes; }

std::size_t StartHeapPeak() {
  const std::size_t now = liveBytes;
  peakBytes = now;
  return now;
}

std::size_t HeapPeakBytes() { return peakBytes; }

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }
