// A download's peak memory, read from the bytes the process actually has reserved on its heap:
// every operator new and delete of this test program is counted (with the allocator's own
// rounding), and the highest count during a download near the cap must stay within one and a
// half times the cap, with and without a declared length.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "service/Hosts.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"

namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(block);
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

namespace {
constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(DownloadMemory, ADownloadNearTheCapPeaksWithinOneAndAHalfTimesIt) {
  FakeHttpServer fake;
  fake.Route({kPublisherDownloadHost});
  MyHttp http;
  http.Reset();
  for (bool declared : {true, false}) {
    const std::size_t size = kMaxDownloadBytes - kMiB;  // 255 MiB
    fake.On("/down", FakeReply().Generated(size, declared));
    const std::size_t before = liveBytes;
    peakBytes = before;
    auto [bytes, err] = http.GetBytes(kHttp + kPublisherDownloadHost + "/down");
    const std::size_t peak = peakBytes - before;
    EXPECT_FALSE(err) << err->what();
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(bytes.find_first_not_of('x'), std::string::npos);
    RecordProperty(declared ? "peak_mib_declared" : "peak_mib_chunked",
                   std::to_string(peak / kMiB));
    // The body itself is most of it; the fake's and the client's buffers are small.
    EXPECT_LE(peak, kMaxDownloadBytes / 2 * 3 + 4 * kMiB) << "declared " << declared;
    if (declared) {
      EXPECT_LE(peak, size + 4 * kMiB) << "one piece of the declared length";
    }
  }
}
}  // namespace
