#include "store/MsgQueue.h"

#include <chrono>

#include "basekit/Clock.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/Trace.h"

namespace {

constexpr int kPushAttempts = 10;
constexpr std::chrono::milliseconds kPushPause{500};
// `enable`: 1 waiting, 0 sent or given up, 2 withdrawn unsent, 3 being sent, 4 being sent when
// its order's messages were withdrawn (withdrawn should the send fail). The start clears the
// marks 3 and 4 a crash left.
constexpr int32_t kWithdrawn = 2;
constexpr int32_t kSending = 3;
constexpr int32_t kSendingWithdrawn = 4;
constexpr int kDelAttempts = 5;
constexpr std::chrono::seconds kDelPause{1};

constexpr const char* kNodeColumns =
    "SELECT `id`, `to`, `from`, `msg`, `type`, `error_times`, `create_time`, `order_id`, "
    "`alipay_id` FROM `msg_queue` WHERE `type` = ? AND `enable` = 1 "
    "ORDER BY `error_times` ASC, `id` ASC";

template <typename Source>
SqlError ScanNode(Source& source, MsgQueueNode& node) {
  int64_t createTime = 0;
  SqlError err = source.Scan(node.Id, node.To, node.From, node.Msg, node.Type, node.ErrorTimes,
                             createTime, node.OrderId, node.AlipayId);
  node.CreateTime = Time_t(createTime);
  return err;
}

// Runs one attempt of a queue write (given the handle) under the queue's lock, then pauses
// without it between failed attempts, so a write that waits on a busy database never stalls
// the other queue users for the whole series. The last failure is raised after its pause. A
// write that joined the thread's open transaction is part of that transaction: its failure is
// raised at once, since trying it again would run it alone, outside the work it belongs to.
template <typename Attempt>
void WithRetries(std::mutex& lock, int attempts, Clock::Duration pause, const char* what,
                 Attempt attempt) {
  for (int n = 1;; ++n) {
    SqlError err;
    bool joined = false;
    {
      std::lock_guard<std::mutex> hold(lock);
      DbHandle db;
      joined = db.Joined();
      err = attempt(*db);
    }
    if (!err) return;
    trace(what, " failed: ", err.Message());
    if (joined) checkErr(err);
    CurrentClock().SleepFor(pause);
    if (n == attempts) checkErr(err);
  }
}

}  // namespace

void MsgQueue::Push(const MsgQueueNode& node) {
  WithRetries(lock_, kPushAttempts, kPushPause, "MsgQueue::Push", [&](SqlOp& db) {
    return db
        .Exec(
            "INSERT INTO `msg_queue` (`to`, `from`, `msg`, `type`, `error_times`, "
            "`create_time`, `order_id`, `alipay_id`, `enable`) VALUES (?,?,?,?,?,?,?,?,1)",
            {node.To, node.From, node.Msg, node.Type, node.ErrorTimes, node.CreateTime.ToInt64(),
             node.OrderId, node.AlipayId})
        .second;
  });
}

std::pair<MsgQueueNode, bool> MsgQueue::Front(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  MsgQueueNode node;
  SqlRow row = db->QueryRow(std::string(kNodeColumns) + " LIMIT 1", {type});
  SqlError err = ScanNode(row, node);
  if (!err) {
    err = db->Exec("UPDATE `msg_queue` SET `enable` = ? WHERE `id` = ?", {kSending, node.Id})
              .second;
  }
  if (err) {
    trace("MsgQueue::Front: ", err.Message());
    MsgQueueNode none;
    none.IsNull = true;
    return {none, false};
  }
  return {node, true};
}

bool MsgQueue::Save(const MsgQueueNode& node) {
  if (node.Id == 0) return false;
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  auto [result, err] = db->Exec(
      "UPDATE `msg_queue` SET `to` = ?, `from` = ?, `msg` = ?, `type` = ?, `error_times` = ?, "
      "`create_time` = ?, `order_id` = ?, `alipay_id` = ?, "
      "`enable` = CASE `enable` WHEN ? THEN 1 WHEN ? THEN ? ELSE `enable` END WHERE `id` = ?",
      {node.To, node.From, node.Msg, node.Type, node.ErrorTimes, node.CreateTime.ToInt64(),
       node.OrderId, node.AlipayId, kSending, kSendingWithdrawn, kWithdrawn, node.Id});
  checkErr(err);
  return true;
}

void MsgQueue::Del(int32_t id) {
  WithRetries(lock_, kDelAttempts, kDelPause, "MsgQueue::Del", [&](SqlOp& db) {
    return db.Exec("UPDATE `msg_queue` SET `enable` = 0 WHERE `id` = ?", {id}).second;
  });
}

MsgQueue::Withdrawal MsgQueue::WithdrawOrder(const String& orderId) {
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  // A withdrawn message keeps a mark of its own, so a later withdrawal (the order put back and
  // closed again) still tells it from one that was sent.
  // One being sent may reach the buyer: it counts as gone, and is withdrawn only should its
  // send fail.
  checkErr(db->Exec("UPDATE `msg_queue` SET `enable` = CASE `enable` WHEN 1 THEN ? ELSE ? END "
                    "WHERE `order_id` = ? AND `enable` IN (1, ?)",
                    {kWithdrawn, kSendingWithdrawn, orderId, kSending})
               .second);
  Withdrawal counts;
  checkErr(db->QueryRow("SELECT COUNT(*) FROM `msg_queue` WHERE `order_id` = ? AND `enable` IN "
                        "(0, ?, ?)",
                        {orderId, kSending, kSendingWithdrawn})
               .Scan(counts.gone));
  checkErr(db->QueryRow("SELECT COUNT(*) FROM `msg_queue` WHERE `order_id` = ? AND `enable` = ?",
                        {orderId, kWithdrawn})
               .Scan(counts.withdrawn));
  return counts;
}

int32_t MsgQueue::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  int32_t count = 0;
  if (SqlError err =
          db->QueryRow("SELECT COUNT(*) FROM `msg_queue` WHERE `enable` = 1").Scan(count)) {
    trace("MsgQueue::Size: ", err.Message());
    return -1;
  }
  return count;
}

std::vector<MsgQueueNode> MsgQueue::GetList(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  auto [rows, err] = db->Query(kNodeColumns, {type});
  checkErr(err);
  std::vector<MsgQueueNode> nodes;
  while (rows.Next()) {
    MsgQueueNode node;
    checkErr(ScanNode(rows, node));
    nodes.push_back(std::move(node));
  }
  checkErr(rows.Err());
  return nodes;
}

MsgQueue& GetMsgQueueInstance() {
  static MsgQueue* queue = new MsgQueue;  // never destroyed: threads may still use it at exit
  return *queue;
}
