// MsgQueue::Front (the dispatcher's read of a channel's next message) on a queue that has
// grown to 100,000 done rows with a few messages still waiting, against the same few waiting
// messages alone: the done rows must not cost. Measured as the dispatcher calls it (each call
// opens and gives back the shared handle) and with the handle held open (the query alone).
#include <benchmark/benchmark.h>

#include <string>

#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/MsgQueue.h"
#include "store/StoreReset.h"
#include "tests/fakes/TempDir.h"

namespace {

constexpr int kWaiting = 5;

// A database whose queue holds the done rows (all types).
class GrownQueue {
 public:
  explicit GrownQueue(int64_t doneRows) : dir_(true) {
    ResetStoreForTests();
    DbHandle db;
    DbWrite tx(*db);
    checkErr(tx->Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                      "INSERT INTO msg_queue (order_id, alipay_id, msg, `to`, `from`, type, "
                      "error_times, create_time, enable) "
                      "SELECT x, '', 'sent message ' || x, 'buyer', 'seller', x % 4, x % 10, 0, 0 "
                      "FROM n",
                      {doneRows})
                 .second);
    checkErr(tx.Commit());
  }
  ~GrownQueue() { ResetStoreForTests(); }

 private:
  TempDir dir_;
};

void PushWaiting() {
  for (int i = 0; i < kWaiting; ++i) {
    MsgQueueNode node;
    node.Type = 2;
    node.Msg = "waiting " + std::to_string(i);
    node.ErrorTimes = kWaiting - i;
    GetMsgQueueInstance().Push(node);
  }
}

void FrontLoop(benchmark::State& state) {
  for (auto _ : state) {
    auto [node, found] = GetMsgQueueInstance().Front(2);
    if (!found) state.SkipWithError("no waiting message");
    benchmark::DoNotOptimize(node);
    GetMsgQueueInstance().Save(node);  // back to wait, as after a failed send
  }
}

// As the dispatcher calls it: the shared handle is opened and given back by each call.
void BM_Front(benchmark::State& state) {
  GrownQueue grown(state.range(0));
  PushWaiting();
  FrontLoop(state);
}
BENCHMARK(BM_Front)->ArgName("done")->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The query alone: another holder keeps the shared handle, and so its connections, open.
void BM_FrontHandleHeld(benchmark::State& state) {
  GrownQueue grown(state.range(0));
  PushWaiting();
  DbHandle held;
  FrontLoop(state);
}
BENCHMARK(BM_FrontHandleHeld)->ArgName("done")->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
