// The queue of outgoing messages (buyer deliveries, seller notices, IM retry entries) over
// the table msg_queue: producers push, the dispatcher takes the front message of a channel.
// Rows are never erased; a sent or abandoned message is marked done.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "basekit/SqlDB.h"
#include "basekit/String.h"
#include "basekit/Time.h"

struct MsgQueueNode {
  int32_t Id = 0;  // 0 for a node not read from the table
  String Msg;
  String To;
  String From;
  String OrderId;
  String AlipayId;
  int32_t Type = 0;  // 0 web delivery, 1 e-mail, 2 IM message, 3 IM retry entry
  int32_t ErrorTimes = 0;
  Time_t CreateTime;
  bool IsNull = false;  // set by Front when no message was found
};

class MsgQueue {
 public:
  // Queues a message; inside the calling thread's open transaction the row joins it. A
  // failed insert is retried (10 attempts, half a second apart); the last failure is raised.
  // Inside a transaction a failure is raised at once, never retried on its own.
  void Push(const MsgQueueNode& node);
  // The waiting message of the type with the fewest failures, then the oldest, marked as being
  // sent until Save or Del. No message: a node with IsNull set, and false.
  std::pair<MsgQueueNode, bool> Front(int32_t type);
  // Writes a read message's fields back and puts one being sent back to wait (withdrawn, if
  // its order's messages were withdrawn meanwhile); false for a node with Id 0. Retried as
  // Push is; the last failure is raised (inside a transaction the first).
  bool Save(const MsgQueueNode& node);
  // Marks a message done (5 attempts, a second apart; the last failure is raised; inside a
  // transaction the first).
  void Del(int32_t id);
  // A Save or Del outside a transaction is kept in memory from its first failed attempt
  // until it is stored, and Front, Size, GetList and WithdrawOrder store what is kept first:
  // until then the message is not taken again (a put-back counts as waiting, a done retry
  // entry is not listed). On a thread whose busy waits are cancelled (basekit/BusyWait.h: a
  // stop of the service) the first failure ends the tries and is raised; the outcome stays
  // kept.

  // One attempt at every kept outcome, all in one transaction (so within one busy wait);
  // true when nothing is left kept. Outside any transaction; never raises. The end of the
  // program calls it.
  bool StoreKept();
  // Where something is kept, a thread of its own tries StoreKept every 2 s (on the current
  // clock) until nothing is; one such thread at a time. Returns at once. The stop of the
  // service calls it.
  void StoreKeptLater();

  // The messages of an order (by its number): how many left the queue or may have reached the
  // buyer (sent, given up, being sent, or cut short by a crash) and how many are withdrawn,
  // marked done without being sent (now, or by an earlier withdrawal); a parked IM message
  // counts once, by its retry entry. Joins the calling thread's open transaction; a failure
  // is raised.
  struct Withdrawal {
    int64_t gone = 0;
    int64_t withdrawn = 0;
  };
  Withdrawal WithdrawOrder(const String& orderId);
  // Waiting messages of all types; -1 when they cannot be counted.
  int32_t Size();
  // Every waiting message of the type, in Front's order. A failure is raised.
  std::vector<MsgQueueNode> GetList(int32_t type);

 private:
  // What a send's end writes: the message put back (its fields), or done.
  struct Outcome {
    MsgQueueNode node;
    bool done = false;
  };
  static SqlError writeOutcome(SqlOp& db, const Outcome& outcome);
  // Writes it with retries; kept in unstored_ while it fails.
  void storeOutcome(const Outcome& outcome);
  // Under lock_: one attempt at the kept outcomes, outside a transaction all in one of their
  // own (a failure is traced and keeps them all). Inside a transaction a failure is raised and
  // what was stored stays kept until stored outside one.
  void storeKept(SqlOp& db);

  // Serialises the queue's operations; never held across a pause between attempts, and
  // always taken before the database handle's locks.
  std::mutex lock_;
  // By message id, under lock_.
  std::map<int32_t, Outcome> unstored_;
  bool laterWriter_ = false;  // under lock_: StoreKeptLater's thread runs
};

// The process-wide queue, made on first use.
MsgQueue& GetMsgQueueInstance();
