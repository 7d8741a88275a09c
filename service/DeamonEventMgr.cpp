/*
 * Holds the registry of periodic events behind one mutex and drives their starts and stops. Stop,
 * RemoveAll and Remove copy the affected events and mark them as retiring while holding the lock,
 * then stop them after releasing it. Add and Run first pass through waitForRetiring, which drops
 * the lock until each retiring event is idle. The list operations return fresh copies, so a list
 * taken under the lock stays usable once the lock is gone.
 */
#include "service/DeamonEventMgr.h"

#include <algorithm>

namespace {
// Stop, then end the worker once the timer has finished.
void stopEvent(const DeamonEventPtr& event) {
  // Stop gives true only after it has waited for the timer. The status check skips WaitStop when
  // the event was started again in between and is no longer at 3. When Stop gives false (idle,
  // asked inside the call, or another stop at work), ending the worker is left to the worker
  // itself or to the other stopper.
  if (event->Stop() && event->TimerStatus() == 3) event->WaitStop();
}
}  // namespace

DeamonEventArray DeamonEventArray::Add(const DeamonEventPtr& event) const {
  // Duplicates are judged by name, not by pointer, so a second object with a listed name is
  // dropped without notice; callers detect this only by the unchanged size.
  bool listed = std::any_of(begin(), end(), [&](const DeamonEventPtr& e) {
    return e && e->MethodName() == event->MethodName();
  });
  DeamonEventArray list = *this;
  if (!listed) list.push_back(event);
  return list;
}

DeamonEventArray DeamonEventArray::Remove(std::size_t position) const {
  DeamonEventArray list = *this;
  // No bounds check: position must be below size(), as RemoveValue guarantees by taking it from
  // find.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  return list;
}

DeamonEventArray DeamonEventArray::RemoveValue(const DeamonEventPtr& event) const {
  // Matches by pointer identity: a distinct object with the same name is not found, and the list
  // comes back unchanged.
  auto it = std::find(begin(), end(), event);
  return it == end() ? *this : Remove(static_cast<std::size_t>(it - begin()));
}

void DeamonEventMgr::Init() {
  std::lock_guard<std::mutex> hold(lock);
  // Only the list is reset; running and retiring_ keep their values.
  events = DeamonEventArray();
}

void DeamonEventMgr::waitForRetiring(std::unique_lock<std::mutex>& hold) {
  while (true) {
    // Events back at status 0 are idle and leave the list. An event whose worker is this very
    // thread is skipped, because waiting for it from inside its own call could never end.
    std::erase_if(retiring_, [](const DeamonEventPtr& e) { return e->TimerStatus() == 0; });
    auto busy = std::find_if(retiring_.begin(), retiring_.end(),
                             [](const DeamonEventPtr& e) { return !e->OnWorkerThread(); });
    if (busy == retiring_.end()) return;
    DeamonEventPtr event = *busy;
    // WaitIdle can block until a call finishes, and that call may itself need this lock (for
    // example Remove from inside the call), so the lock is released. The loop then rescans, since
    // retiring_ may have changed meanwhile.
    hold.unlock();
    event->WaitIdle();
    hold.lock();
  }
}

void DeamonEventMgr::retire(const DeamonEventArray& list) {
  for (const DeamonEventPtr& event : list) {
    if (event && std::find(retiring_.begin(), retiring_.end(), event) == retiring_.end()) {
      retiring_.push_back(event);
    }
  }
}

void DeamonEventMgr::Add(const DeamonEventPtr& event) {
  std::unique_lock<std::mutex> hold(lock);
  size_t before = events.size();
  events = events.Add(event);
  // Nothing is started for a refused duplicate name or while the manager is stopped; the event
  // then stays merely listed.
  if (!running || events.size() == before) return;
  waitForRetiring(hold);
  // The wait gave the lock up: start the event only while it is still listed and wanted.
  if (running && std::find(events.begin(), events.end(), event) != events.end()) event->Run();
}

void DeamonEventMgr::Run() {
  std::unique_lock<std::mutex> hold(lock);
  // running is set before the wait, so a Stop that slips in while the lock is released clears it,
  // and the check below then skips every start.
  running = true;
  waitForRetiring(hold);
  if (!running) return;
  for (const DeamonEventPtr& event : events) event->Run();
}

void DeamonEventMgr::Stop() {
  DeamonEventArray list;
  {
    std::lock_guard<std::mutex> hold(lock);
    running = false;
    list = events;
    // The events are marked as retiring before the lock is released, so any later Run or Add waits
    // for them.
    retire(list);
  }
  for (const DeamonEventPtr& event : list) stopEvent(event);
}

void DeamonEventMgr::RemoveAll() {
  DeamonEventArray list;
  {
    std::lock_guard<std::mutex> hold(lock);
    list = events;
    events = DeamonEventArray();
    retire(list);
  }
  for (const DeamonEventPtr& event : list) {
    if (event) stopEvent(event);
  }
}

void DeamonEventMgr::Remove(const DeamonEventPtr& event) {
  {
    std::lock_guard<std::mutex> hold(lock);
    events = events.RemoveValue(event);
    // retire skips a null pointer, as it does for any list.
    retire({event});
  }
  event->Stop();
  // Unlike stopEvent, WaitStop runs whatever Stop gave; it does nothing unless the timer has
  // finished.
  if (event->TimerStatus() == 3) event->WaitStop();
}

DeamonEventArray DeamonEventMgr::Events() {
  std::lock_guard<std::mutex> hold(lock);
  return events;
}

DeamonEventMgr* GetDeamonEventMgrInstace() {
  // Never destroyed: event threads may outlive static destruction at exit.
  static DeamonEventMgr* instance = [] {
    auto* mgr = new DeamonEventMgr;
    mgr->Init();
    return mgr;
  }();
  return instance;
}
