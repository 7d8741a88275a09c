#include "store/MsgQueue.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "basekit/BusyWait.h"
#include "basekit/Clock.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/Trace.h"

namespace {

// A put-back is retried as a push is.
constexpr int kPushAttempts = 10;
constexpr std::chrono::milliseconds kPushPause{500};
// `enable`: 1 waiting, 0 sent or given up, 2 withdrawn unsent, 3 being sent, 4 being sent when
// its order's messages were withdrawn (withdrawn should the send fail), 5 waiting after a send
// that a crash cut short (it may have reached the buyer), 6 such a message being sent again.
// The start turns the marks a crash left into 5, and 4 into 0 (Database.cpp).
constexpr int32_t kWithdrawn = 2;
constexpr int32_t kSending = 3;
constexpr int32_t kSendingWithdrawn = 4;
constexpr int32_t kWaitingAfterCrash = 5;
constexpr int32_t kSendingAfterCrash = 6;
constexpr int kDelAttempts = 5;
constexpr std::chrono::seconds kDelPause{1};
// Between two tries of the writer that stores the kept outcomes after a stop.
constexpr std::chrono::seconds kKeptRetryPause{2};

constexpr const char* kNodeColumns =
    "SELECT `id`, `to`, `from`, `msg`, `type`, `error_times`, `create_time`, `order_id`, "
    "`alipay_id` FROM `msg_queue` WHERE `type` = ? AND `enable` IN (1, 5) "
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
// On a thread whose busy waits are cancelled (a stop of the service) the first failure is
// raised without a pause.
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
    if (joined || BusyWaitCancelled()) checkErr(err);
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
  if (!db.Joined()) storeKept(*db);
  MsgQueueNode node;
  SqlRow row = db->QueryRow(std::string(kNodeColumns) + " LIMIT 1", {type});
  SqlError err = ScanNode(row, node);
  if (!err) {
    err = db->Exec("UPDATE `msg_queue` SET `enable` = CASE `enable` WHEN ? THEN ? ELSE ? END "
                   "WHERE `id` = ?",
                   {kWaitingAfterCrash, kSendingAfterCrash, kSending, node.Id})
              .second;
  }
  // What was kept of an earlier attempt gives way to this one's outcome.
  if (!err) unstored_.erase(node.Id);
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
  storeOutcome({node, false});
  return true;
}

void MsgQueue::Del(int32_t id) {
  MsgQueueNode node;
  node.Id = id;
  storeOutcome({node, true});
}

SqlError MsgQueue::writeOutcome(SqlOp& db, const Outcome& outcome) {
  if (outcome.done) {
    return db.Exec("UPDATE `msg_queue` SET `enable` = 0 WHERE `id` = ?", {outcome.node.Id})
        .second;
  }
  const MsgQueueNode& node = outcome.node;
  return db
      .Exec("UPDATE `msg_queue` SET `to` = ?, `from` = ?, `msg` = ?, `type` = ?, "
            "`error_times` = ?, `create_time` = ?, `order_id` = ?, `alipay_id` = ?, "
            "`enable` = CASE `enable` WHEN ? THEN 1 WHEN ? THEN ? WHEN ? THEN ? ELSE `enable` END "
            "WHERE `id` = ?",
            {node.To, node.From, node.Msg, node.Type, node.ErrorTimes, node.CreateTime.ToInt64(),
             node.OrderId, node.AlipayId, kSending, kSendingAfterCrash, kWaitingAfterCrash,
             kSendingWithdrawn, kWithdrawn, node.Id})
      .second;
}

void MsgQueue::storeOutcome(const Outcome& outcome) {
  const bool done = outcome.done;
  const int32_t id = outcome.node.Id;
  bool first = true;
  WithRetries(lock_, done ? kDelAttempts : kPushAttempts, done ? kDelPause : kPushPause,
              done ? "MsgQueue::Del" : "MsgQueue::Save", [&](SqlOp& db) {
                // Stored meanwhile by another queue operation (the end of the program's, say).
                if (!std::exchange(first, false) && !unstored_.count(id)) return SqlError();
                const bool joined = dynamic_cast<SqlTx*>(&db) != nullptr;
                SqlError err = writeOutcome(db, outcome);
                if (joined) return err;
                // Kept from its first failure, so that whatever ends the program or the
                // service while the tries go on still stores it; the mark traps nothing.
                if (err) {
                  unstored_[id] = outcome;
                } else {
                  unstored_.erase(id);
                }
                return err;
              });
}

void MsgQueue::storeKept(SqlOp& db) {
  if (unstored_.empty()) return;
  if (dynamic_cast<SqlTx*>(&db) != nullptr) {
    // Stored only when the caller's transaction commits: kept till stored alone.
    for (const auto& [id, outcome] : unstored_) {
      if (SqlError err = writeOutcome(db, outcome)) {
        trace("MsgQueue: a kept outcome is still not stored: ", err.Message());
        checkErr(err);
      }
    }
    return;
  }
  // All in one transaction, so that a busy database costs one wait, not one per outcome.
  try {
    DbWrite tx(db);
    for (const auto& [id, outcome] : unstored_) checkErr(writeOutcome(*tx, outcome));
    checkErr(tx.Commit());
    unstored_.clear();
  } catch (const SqlError& err) {
    trace("MsgQueue: the kept outcomes are still not stored: ", err.Message());
  }
}

bool MsgQueue::StoreKept() {
  try {
    std::lock_guard<std::mutex> hold(lock_);
    if (unstored_.empty()) return true;
    DbHandle db;
    if (!db.Joined()) storeKept(*db);
    return unstored_.empty();
  } catch (const std::exception& e) {
    trace("MsgQueue: the kept outcomes are still not stored: ", e.what());
    return false;
  }
}

void MsgQueue::StoreKeptLater() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (unstored_.empty() || laterWriter_) return;
    laterWriter_ = true;
  }
  std::thread([this] {
    try {
      while (!StoreKept()) CurrentClock().SleepFor(kKeptRetryPause);
    } catch (...) {
      trace("MsgQueue: the writer of the kept outcomes failed");
    }
    std::lock_guard<std::mutex> hold(lock_);
    laterWriter_ = false;
  }).detach();
}

MsgQueue::Withdrawal MsgQueue::WithdrawOrder(const String& orderId) {
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  // The outcomes known but not stored yet first, so that a message whose send failed counts
  // as withdrawn and one that was sent as gone.
  storeKept(*db);
  // A withdrawn message keeps a mark of its own, so a later withdrawal (the order put back and
  // closed again) still tells it from one that was sent.
  // One being sent may reach the buyer: it counts as gone, and is withdrawn only should its
  // send fail. One that a crash cut short may have reached the buyer: it is not sent again and
  // counts as gone.
  checkErr(db->Exec("UPDATE `msg_queue` SET `enable` = CASE `enable` WHEN 1 THEN ? WHEN ? THEN ? "
                    "ELSE 0 END WHERE `order_id` = ? AND `enable` IN (1, ?, ?, ?)",
                    {kWithdrawn, kSending, kSendingWithdrawn, orderId, kSending,
                     kWaitingAfterCrash, kSendingAfterCrash})
               .second);
  Withdrawal counts;
  // An IM message that the client parked went out of the queue as a retry entry with its
  // buyer, sender and text: the entry tells what became of it.
  checkErr(db->QueryRow("SELECT COUNT(*) FROM `msg_queue` AS m WHERE `order_id` = ? AND "
                        "`enable` IN (0, ?, ?) AND NOT (`type` = 2 AND EXISTS (SELECT 1 FROM "
                        "`msg_queue` AS r WHERE r.`type` = 3 AND r.`order_id` = m.`order_id` "
                        "AND r.`to` = m.`to` AND r.`from` = m.`from` AND r.`msg` = m.`msg`))",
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
  if (!db.Joined()) storeKept(*db);
  int32_t count = 0;
  if (SqlError err =
          db->QueryRow("SELECT COUNT(*) FROM `msg_queue` WHERE `enable` IN (1, 5)").Scan(count)) {
    trace("MsgQueue::Size: ", err.Message());
    return -1;
  }
  // A put-back not stored yet still waits.
  for (const auto& [id, outcome] : unstored_) count += outcome.done ? 0 : 1;
  return count;
}

std::vector<MsgQueueNode> MsgQueue::GetList(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  DbHandle db;
  if (!db.Joined()) storeKept(*db);
  auto [rows, err] = db->Query(kNodeColumns, {type});
  checkErr(err);
  std::vector<MsgQueueNode> nodes;
  while (rows.Next()) {
    MsgQueueNode node;
    checkErr(ScanNode(rows, node));
    // Done already (a retry entry pasted), though that is not stored yet.
    if (auto kept = unstored_.find(node.Id); kept != unstored_.end() && kept->second.done) {
      continue;
    }
    nodes.push_back(std::move(node));
  }
  checkErr(rows.Err());
  return nodes;
}

MsgQueue& GetMsgQueueInstance() {
  static MsgQueue* queue = new MsgQueue;  // never destroyed: threads may still use it at exit
  return *queue;
}
