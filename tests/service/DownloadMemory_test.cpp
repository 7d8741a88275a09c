// A download's peak memory, read from the bytes the process actually has reserved on its heap
// (tests/fakes/HeapBytes.h): the highest count during a download near the cap must stay within
// one and a half times the cap, with and without a declared length.
#include <gtest/gtest.h>

#include <string>

#include "basekit/Hosts.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/HeapBytes.h"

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
    const std::size_t before = StartHeapPeak();
    auto [bytes, err] = http.GetBytes(kHttp + kPublisherDownloadHost + "/down");
    const std::size_t peak = HeapPeakBytes() - before;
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
