// The message queue used from several threads while one thread holds a write transaction:
// pushers on other threads wait for it through the busy timeout (one pusher at a time under
// the queue's lock) and the transaction's owner can still queue its own messages, so every
// push ends and none is lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/MsgQueue.h"
#include "tests/fakes/StoreFixture.h"

namespace {

using namespace std::chrono_literals;

MsgQueueNode NewNode(const std::string& msg) {
  MsgQueueNode node;
  node.Type = 2;
  node.Msg = msg;
  node.To = "buyer";
  return node;
}

// Pushes, reporting a raised failure as the test's failure rather than ending the process.
void Push(const std::string& msg) {
  try {
    GetMsgQueueInstance().Push(NewNode(msg));
  } catch (const SqlError& err) {
    ADD_FAILURE() << msg << ": " << err.Message();
  }
}

std::set<std::string> QueuedTexts() {
  std::set<std::string> texts;
  for (const MsgQueueNode& node : GetMsgQueueInstance().GetList(2)) texts.insert(node.Msg);
  return texts;
}

class MsgQueueThreadsTest : public StoreFixture {};

TEST_F(MsgQueueThreadsTest, PushersOnSeveralThreadsFinishWhileAWriteTransactionIsOpen) {
  constexpr int kPushers = 4;
  constexpr int kPushesEach = 5;
  std::latch transactionOpen(1);
  std::latch pushersStarted(kPushers);

  std::thread holder([&] {
    DbHandle db;
    DbWrite tx(*db);
    Push("holder");  // joins the holder's own transaction
    transactionOpen.count_down();
    pushersStarted.wait();
    std::this_thread::sleep_for(200ms);  // lets the pushers run into the write lock
    EXPECT_FALSE(tx.Commit());
  });
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.emplace_back([&, p] {
      transactionOpen.wait();
      pushersStarted.count_down();
      MsgQueue& queue = GetMsgQueueInstance();
      for (int i = 0; i < kPushesEach; ++i) {
        Push("p" + std::to_string(p) + "-" + std::to_string(i));
        EXPECT_GE(queue.Size(), 1);
        // A message taken is put back, as a failed send does, so that every push stays queued.
        const auto [taken, found] = queue.Front(2);
        EXPECT_TRUE(found);
        if (found) {
          EXPECT_TRUE(queue.Save(taken));
        }
      }
    });
  }
  holder.join();
  for (std::thread& t : pushers) t.join();

  std::set<std::string> expected = {"holder"};
  for (int p = 0; p < kPushers; ++p) {
    for (int i = 0; i < kPushesEach; ++i) {
      expected.insert("p" + std::to_string(p) + "-" + std::to_string(i));
    }
  }
  EXPECT_EQ(QueuedTexts(), expected);
}

TEST_F(MsgQueueThreadsTest, TheTransactionOwnerPushesWhileAnotherThreadWaitsOnItsLock) {
  std::latch transactionOpen(1);
  std::thread holder([&] {
    DbHandle db;
    DbWrite tx(*db);
    transactionOpen.count_down();
    // By now the other thread holds the queue's lock, waiting for this transaction's write
    // lock: the owner's push waits at most through that busy timeout.
    std::this_thread::sleep_for(200ms);
    Push("owner");
    EXPECT_FALSE(tx.Commit());
  });
  std::thread other([&] {
    transactionOpen.wait();
    Push("other");
  });
  holder.join();
  other.join();
  EXPECT_EQ(QueuedTexts(), (std::set<std::string>{"owner", "other"}));
}

}  // namespace
