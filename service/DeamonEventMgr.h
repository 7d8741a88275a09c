// The periodic task runner's registry: at most one event per name, started and stopped
// together. Stops wait outside the lock (a stop from inside a call takes the lock too), and a
// start waits until every event whose stop has begun is idle, so that an old event's last call
// and a new event's first call never overlap.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "service/DeamonEvent.h"

// A list of events handled as a value: each operation gives a new list.
class DeamonEventArray : public std::vector<DeamonEventPtr> {
 public:
  using std::vector<DeamonEventPtr>::vector;

  // The list with the event appended, or unchanged when an event of that name is listed.
  DeamonEventArray Add(const DeamonEventPtr& event) const;
  // The list without the element at the position (which must lie inside the list).
  DeamonEventArray Remove(std::size_t position) const;
  // The list without the first element that is this very event, or unchanged.
  DeamonEventArray RemoveValue(const DeamonEventPtr& event) const;
};

class DeamonEventMgr {
 public:
  void Init();
  // Lists the event (a duplicate name is refused) and starts it when the manager runs.
  void Add(const DeamonEventPtr& event);
  // Unlists the event and stops it.
  void Remove(const DeamonEventPtr& event);
  // Unlists every event and stops each.
  void RemoveAll();
  // Starts every listed event.
  void Run();
  // Stops every listed event; they stay listed.
  void Stop();

  // A copy of the listed events, in registration order.
  DeamonEventArray Events();

 private:
  // Under the lock: waits (with the lock given up) until every retiring event is idle, except
  // the one whose call this thread runs.
  void waitForRetiring(std::unique_lock<std::mutex>& hold);
  void retire(const DeamonEventArray& list);

  DeamonEventArray events;
  std::mutex lock;
  bool running = false;
  DeamonEventArray retiring_;  // events whose stop has begun and that may not be idle yet
};

// The process's one manager, made (and initialised) on first use.
DeamonEventMgr* GetDeamonEventMgrInstace();
