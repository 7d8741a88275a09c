// The message queue over a real database file: the front message of each channel, writing a
// message back, marking it done without erasing it, the count of waiting messages, queueing
// inside the caller's transaction, the retries against a database that another
// connection holds locked (with the pauses in virtual time), the end of a send kept until it
// can be written, and the messages whose send a crash cut short.
#include "store/MsgQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "basekit/SqlDriver.h"
#include "sqldriver/SQLiteDriver.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/fakes/VirtualClock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

MsgQueueNode NewNode(int32_t type, const std::string& msg, int32_t errorTimes = 0) {
  MsgQueueNode node;
  node.Type = type;
  node.Msg = msg;
  node.To = "buyer";
  node.ErrorTimes = errorTimes;
  return node;
}

std::vector<int32_t> Ids(const std::vector<MsgQueueNode>& nodes) {
  std::vector<int32_t> ids;
  for (const MsgQueueNode& node : nodes) ids.push_back(node.Id);
  return ids;
}

class MsgQueueTest : public StoreFixture {
 protected:
  // Every row of the table as (id, enable, error_times), done ones included.
  static std::vector<std::vector<int64_t>> TableRows() {
    std::vector<std::vector<int64_t>> out;
    for (const auto& row : Rows("SELECT id, enable, error_times FROM msg_queue ORDER BY id")) {
      out.push_back({std::get<int64_t>(row[0].Get()), std::get<int64_t>(row[1].Get()),
                     std::get<int64_t>(row[2].Get())});
    }
    return out;
  }

  int32_t FrontId(int32_t type) {
    auto [node, ok] = queue_.Front(type);
    return ok ? node.Id : 0;
  }

  MsgQueue queue_;
};

TEST_F(MsgQueueTest, FrontTakesFewestFailuresThenOldestOfItsType) {
  queue_.Push(NewNode(2, "a", 2));  // 1
  queue_.Push(NewNode(2, "b", 0));  // 2
  queue_.Push(NewNode(1, "mail"));  // 3
  queue_.Push(NewNode(2, "c", 0));  // 4
  queue_.Push(NewNode(0, "web"));   // 5
  EXPECT_THAT(Ids(queue_.GetList(2)), ElementsAre(2, 4, 1));

  // Each Front of type 2, then Del of what it gave.
  for (int32_t expected : {2, 4, 1}) {
    EXPECT_EQ(FrontId(2), expected);
    EXPECT_THAT(Ids(queue_.GetList(1)), ElementsAre(3)) << "other types are not disturbed";
    EXPECT_THAT(Ids(queue_.GetList(0)), ElementsAre(5));
    queue_.Del(expected);
  }
  auto [node, ok] = queue_.Front(2);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(node.IsNull);
  EXPECT_THAT(queue_.GetList(2), IsEmpty());
}

TEST_F(MsgQueueTest, FrontOfAnEmptyTypeGivesANullNode) {
  queue_.Push(NewNode(1, "mail"));
  auto [node, ok] = queue_.Front(3);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(node.IsNull);
  EXPECT_EQ(node.Id, 0);
}

TEST_F(MsgQueueTest, PushStoresEveryFieldAndFrontReadsThemBack) {
  MsgQueueNode pushed;
  pushed.Msg = "卡号：1 密码：2";
  pushed.To = "买家";
  pushed.From = "卖家";
  pushed.OrderId = "123456";
  pushed.AlipayId = "2014012300001";
  pushed.Type = 3;
  pushed.ErrorTimes = 4;
  pushed.CreateTime = Time_t(1390458931);
  queue_.Push(pushed);

  auto [node, ok] = queue_.Front(3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(node.Id, 1);
  EXPECT_EQ(node.Msg, pushed.Msg);
  EXPECT_EQ(node.To, pushed.To);
  EXPECT_EQ(node.From, pushed.From);
  EXPECT_EQ(node.OrderId, pushed.OrderId);
  EXPECT_EQ(node.AlipayId, pushed.AlipayId);
  EXPECT_EQ(node.Type, 3);
  EXPECT_EQ(node.ErrorTimes, 4);
  EXPECT_EQ(node.CreateTime, Time_t(1390458931));
  EXPECT_FALSE(node.IsNull);
}

TEST_F(MsgQueueTest, SaveWritesAReadMessageBackAndRefusesIdZero) {
  queue_.Push(NewNode(1, "mail"));
  MsgQueueNode unread = NewNode(1, "never stored", 7);
  EXPECT_FALSE(queue_.Save(unread));
  EXPECT_THAT(TableRows(), ElementsAre(ElementsAre(1, 1, 0)));

  auto [node, ok] = queue_.Front(1);
  ASSERT_TRUE(ok);
  node.ErrorTimes += 1;
  node.Msg = "edited";
  EXPECT_TRUE(queue_.Save(node));
  EXPECT_THAT(TableRows(), ElementsAre(ElementsAre(1, 1, 1)));
  EXPECT_EQ(queue_.Front(1).first.Msg, "edited");

  queue_.Del(1);
  EXPECT_TRUE(queue_.Save(node));
  EXPECT_THAT(TableRows(), ElementsAre(ElementsAre(1, 0, 1))) << "Save leaves the done mark";
}

TEST_F(MsgQueueTest, DelMarksDoneAndNeverErases) {
  queue_.Push(NewNode(2, "a"));
  queue_.Push(NewNode(3, "retry"));
  queue_.Push(NewNode(0, "web"));
  EXPECT_EQ(queue_.Size(), 3) << "retry entries count too";

  queue_.Del(1);
  EXPECT_THAT(TableRows(),
              ElementsAre(ElementsAre(1, 0, 0), ElementsAre(2, 1, 0), ElementsAre(3, 1, 0)));
  EXPECT_EQ(queue_.Size(), 2);
  EXPECT_THAT(queue_.GetList(2), IsEmpty());

  queue_.Del(1);   // done already
  queue_.Del(99);  // no such row
  queue_.Del(2);
  queue_.Del(3);
  EXPECT_EQ(queue_.Size(), 0);
  EXPECT_EQ(TableRows().size(), 3u);
}

// The dispatcher has taken an order's mail and is sending it when the order is closed at the
// marketplace: the withdrawal must not count that mail as withdrawn (the buyer gets it), only
// the message that still waits.
TEST_F(MsgQueueTest, WithdrawalLeavesAMessageBeingSentUncountedAsWithdrawn) {
  MsgQueueNode mail = NewNode(1, "cards by mail");
  mail.OrderId = "O1";
  MsgQueueNode im = NewNode(2, "cards by IM");
  im.OrderId = "O1";
  queue_.Push(mail);
  queue_.Push(im);
  auto [taken, found] = queue_.Front(1);  // the dispatcher's send is under way
  ASSERT_TRUE(found);

  const MsgQueue::Withdrawal withdrawal = queue_.WithdrawOrder("O1");
  queue_.Del(taken.Id);  // the send succeeded
  EXPECT_EQ(withdrawal.withdrawn, 1) << "the mail went out, yet it is counted as withdrawn";
}

// A message being sent is not taken a second time; a failed send (Save) puts it back to wait,
// or withdrawn if its order's messages were withdrawn while it was being sent.
TEST_F(MsgQueueTest, FailedSendPutsATakenMessageBackOrWithdrawsIt) {
  MsgQueueNode im = NewNode(2, "cards by IM");
  im.OrderId = "O1";
  queue_.Push(im);
  auto [taken, found] = queue_.Front(2);
  ASSERT_TRUE(found);
  EXPECT_FALSE(queue_.Front(2).second) << "a message being sent was taken again";

  queue_.Save(taken);
  EXPECT_EQ(FrontId(2), taken.Id) << "a failed send did not put the message back";

  const MsgQueue::Withdrawal during = queue_.WithdrawOrder("O1");
  EXPECT_EQ(during.gone, 1);
  EXPECT_EQ(during.withdrawn, 0);
  queue_.Save(taken);
  EXPECT_FALSE(queue_.Front(2).second) << "a withdrawn message was put back to wait";
  const MsgQueue::Withdrawal after = queue_.WithdrawOrder("O1");
  EXPECT_EQ(after.gone, 0);
  EXPECT_EQ(after.withdrawn, 1);
}

// The start leaves a message whose send a crash cut short waiting with a mark of its own: it
// is sent again, but as it may have reached the buyer, a withdrawal counts it as gone and it
// is not sent after that.
TEST_F(MsgQueueTest, AMessageACrashCutShortIsSentAgainButNeverToldUnsent) {
  MsgQueueNode im = NewNode(2, "cards by IM");
  im.OrderId = "O1";
  MsgQueueNode mail = NewNode(1, "cards by mail");
  mail.OrderId = "O1";
  queue_.Push(im);
  queue_.Push(mail);
  Exec("UPDATE msg_queue SET enable = 5");  // as the start leaves them
  EXPECT_EQ(queue_.Size(), 2);
  auto [taken, found] = queue_.Front(2);
  ASSERT_TRUE(found);
  EXPECT_FALSE(queue_.Front(2).second) << "a message being sent was taken again";
  taken.ErrorTimes = 1;
  queue_.Save(taken);  // its send failed this time
  EXPECT_THAT(TableRows(), ElementsAre(ElementsAre(1, 5, 1), ElementsAre(2, 5, 0)));

  ASSERT_EQ(FrontId(2), 1);  // being sent again when the order is closed
  const MsgQueue::Withdrawal during = queue_.WithdrawOrder("O1");
  EXPECT_EQ(during.gone, 2);
  EXPECT_EQ(during.withdrawn, 0);
  queue_.Save(taken);
  EXPECT_FALSE(queue_.Front(2).second);
  EXPECT_FALSE(queue_.Front(1).second);
  const MsgQueue::Withdrawal after = queue_.WithdrawOrder("O1");
  EXPECT_EQ(after.gone, 2);
  EXPECT_EQ(after.withdrawn, 0);
}

TEST_F(MsgQueueTest, PushJoinsTheCallersTransaction) {
  {
    DbHandle db;
    DbWrite delivery(*db);
    queue_.Push(NewNode(2, "withdrawn"));
    EXPECT_EQ(queue_.Size(), 1) << "visible inside the transaction";
  }  // rolled back
  EXPECT_EQ(queue_.Size(), 0);
  {
    DbHandle db;
    DbWrite delivery(*db);
    queue_.Push(NewNode(2, "kept"));
    ASSERT_FALSE(delivery.Commit());
  }
  EXPECT_EQ(queue_.Front(2).first.Msg, "kept");
}

// A virtual clock that lets the test act during each pause between attempts.
class PauseHookClock final : public Clock {
 public:
  std::function<void(int pause)> onPause;

  TimePoint Now() override { return clock_.Now(); }
  int64_t UnixSeconds() override { return clock_.UnixSeconds(); }
  void SleepFor(Duration d) override {
    clock_.SleepFor(d);
    if (onPause) onPause(++pauses_);
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override {
    return clock_.WaitFor(lock, cv, d, pred);
  }
  Duration Slept() { return clock_.Slept(); }

 private:
  VirtualClock clock_;
  int pauses_ = 0;
};

// Another connection holds the database's write lock; the shared handle's connections give
// up after a short busy wait instead of the driver's five seconds.
class MsgQueueLockedTest : public MsgQueueTest {
 protected:
  void SetUp() override {
    RegisterSqliteDriver();
    driver_ = std::dynamic_pointer_cast<SQLiteDriver>(FindSqlDriver("sqlite3"));
    ASSERT_TRUE(driver_);
    driver_->ConnectHook = [](SQLiteConn& conn) {
      return conn.ExecCommand("PRAGMA busy_timeout = 20");
    };
    MsgQueueTest::SetUp();
    queue_.Push(NewNode(2, "waiting"));  // id 1, for Del
    SetCurrentClock(&clock_);
    Lock();
  }

  void TearDown() override {
    Unlock();
    SetCurrentClock(nullptr);
    MsgQueueTest::TearDown();
    if (driver_) driver_->ConnectHook = nullptr;
  }

  void Lock() {
    auto [pool, err] = SqlPool::Open("sqlite3", kDbFile);
    ASSERT_FALSE(err) << err.Message();
    pool_ = pool;
    auto [tx, beginErr] = pool_->Begin();
    ASSERT_FALSE(beginErr) << beginErr.Message();
    tx_ = tx;
  }

  void Unlock() {
    if (tx_) tx_->Rollback();
    tx_.reset();
    if (pool_) pool_->Close();
    pool_.reset();
  }

  std::shared_ptr<SQLiteDriver> driver_;
  PauseHookClock clock_;
  std::shared_ptr<SqlPool> pool_;
  std::shared_ptr<SqlPoolTx> tx_;
};

struct RetryCase {
  const char* name;
  std::function<void(MsgQueue&)> call;
  Clock::Duration pauses;  // all the pauses of a series that fails throughout
};

TEST_F(MsgQueueLockedTest, WritesRetryThenRaiseTheEnginesMessage) {
  const RetryCase cases[] = {
      {"Push", [](MsgQueue& q) { q.Push(NewNode(1, "notice")); }, 10 * 500ms},
      {"Del", [](MsgQueue& q) { q.Del(1); }, 5 * 1s},
      {"Save",
       [](MsgQueue& q) {
         MsgQueueNode node = NewNode(2, "waiting", 1);
         node.Id = 1;
         q.Save(node);
       },
       10 * 500ms},
  };
  for (const RetryCase& c : cases) {
    const Clock::Duration before = clock_.Slept();
    try {
      c.call(queue_);
      ADD_FAILURE() << c.name << " succeeded against a locked database";
    } catch (const SqlError& err) {
      EXPECT_EQ(err.Message(), "database is locked") << c.name;
    }
    EXPECT_EQ(clock_.Slept() - before, c.pauses) << c.name;
  }
  Unlock();
  EXPECT_THAT(TableRows(), ElementsAre(ElementsAre(1, 1, 0)));
}

// The end of a send fails throughout: the message is not taken again meanwhile, and once the
// lock is gone the next queue operation writes what was kept: the put-back waits again, the
// pasted retry entry is done.
TEST_F(MsgQueueLockedTest, AnEndOfASendThatFailsIsKeptUntilItCanBeWritten) {
  Unlock();
  queue_.Push(NewNode(3, "parked"));  // 2
  auto [taken, found] = queue_.Front(2);
  ASSERT_TRUE(found);
  Lock();
  taken.ErrorTimes = 1;
  EXPECT_THROW(queue_.Save(taken), SqlError);
  EXPECT_THROW(queue_.Del(2), SqlError);
  EXPECT_FALSE(queue_.Front(2).second);
  EXPECT_THAT(queue_.GetList(3), IsEmpty()) << "a pasted retry entry is listed again";

  Unlock();
  EXPECT_EQ(FrontId(2), 1);
  EXPECT_THAT(TableRows(), ElementsAre(ElementsAre(1, 3, 1), ElementsAre(2, 0, 0)));
}

TEST_F(MsgQueueLockedTest, WritesSucceedOnceTheLockGoesDuringTheRetries) {
  clock_.onPause = [this](int pause) {
    if (pause == 3) Unlock();
  };
  queue_.Push(NewNode(1, "notice"));
  EXPECT_EQ(clock_.Slept(), 3 * 500ms);
  EXPECT_THAT(Ids(queue_.GetList(1)), ElementsAre(2));
}

TEST_F(MsgQueueLockedTest, TheQueueStaysUsableDuringAPause) {
  std::vector<int32_t> sizes;
  clock_.onPause = [&](int pause) {
    // Another thread's queue operation must not wait for this push's retry series.
    std::thread other([&] { sizes.push_back(GetMsgQueueInstance().Size()); });
    other.join();
    if (pause == 2) Unlock();
  };
  GetMsgQueueInstance().Push(NewNode(1, "notice"));
  EXPECT_THAT(sizes, ElementsAreArray({1, 1}));
  EXPECT_EQ(queue_.Size(), 2);
}

}  // namespace

namespace {
// Inside a delivery's transaction a queue write that fails is that transaction's failure: it is
// raised at once, never tried again on its own.
class MsgQueueRefusedTest : public MsgQueueTest {
 protected:
  void SetUp() override {
    MsgQueueTest::SetUp();
    SetCurrentClock(&clock_);
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON msg_queue BEGIN SELECT RAISE(ABORT, 'no'); END");
  }
  void TearDown() override {
    SetCurrentClock(nullptr);
    MsgQueueTest::TearDown();
  }
  VirtualClock clock_;
};

TEST_F(MsgQueueRefusedTest, PushInsideATransactionRaisesAtOnce) {
  {
    DbHandle db;
    DbWrite delivery(*db);
    EXPECT_THROW(queue_.Push(NewNode(2, "refused")), SqlError);
    EXPECT_EQ(clock_.Slept(), Clock::Duration::zero());
  }
  // Outside one it is tried ten times, half a second apart.
  EXPECT_THROW(queue_.Push(NewNode(2, "refused")), SqlError);
  EXPECT_EQ(clock_.Slept(), 10 * 500ms);
}
}  // namespace
