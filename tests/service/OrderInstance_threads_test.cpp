// The process-wide Order is made once, also when the service's worker and the UI thread ask
// for it at the same moment.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "service/Order.h"

namespace {

TEST(OrderInstanceTest, OneObjectForEveryCaller) {
  std::vector<Order*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (Order*& slot : seen) threads.emplace_back([&slot] { slot = &orderInstance(); });
  for (std::thread& thread : threads) thread.join();
  for (Order* order : seen) EXPECT_EQ(order, &orderInstance());
}

}  // namespace
