// The text helpers from many threads at once, the very first conversion of the process
// included (the charset registry is built by whichever thread comes first).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "basekit/String.h"

namespace {
TEST(StringThreads, ConversionsAndPatternsRunConcurrently) {
  std::string gbk, utf8;
  for (int i = 0; i < 5000; ++i) {
    gbk += "<td>\xC4\xE3\xBA\xC3</td>\xFE\x51";
    utf8 += "<td>你好</td>\xF0\xA0\x82\x87";
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        if (String(gbk).GBKToUTF8() != utf8) ++failures;
        if (String(utf8).UTF8ToGBK() != gbk) ++failures;
        if (String(utf8).MatchAllFind("<td>([^<]+)</td>").size() != 5000) ++failures;
        const String card = "卡号" + std::to_string(t);
        if (String("[{数据1}]").MatchReplace("{数据1}", card) != "[" + card + "]") ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}
}  // namespace
