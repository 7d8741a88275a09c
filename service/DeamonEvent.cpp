#include "service/DeamonEvent.h"

#include <chrono>
#include <exception>

#include "basekit/BusyWait.h"
#include "basekit/Clock.h"
#include "basekit/Log.h"

namespace {
// The slice of an untimed wait; each slice ends early when the awaited change comes.
constexpr std::chrono::hours kWaitSlice{24};
}  // namespace

DeamonEvent::DeamonEvent(std::string methodName, int interval, std::function<void()> method)
    : _interval(interval), _method(std::move(method)), _methodName(std::move(methodName)) {}

void DeamonEvent::waitUntil(std::unique_lock<std::mutex>& hold, const std::function<bool()>& done) {
  while (!CurrentClock().WaitFor(hold, changed_, kWaitSlice, done)) {
  }
}

bool DeamonEvent::OnWorkerThread() {
  std::lock_guard<std::mutex> hold(lock_);
  return _timerStatus != 0 && worker_ == std::this_thread::get_id();
}

void DeamonEvent::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  if (_timerStatus != 0) return;
  _timerStatus = 1;
  uint64_t run = ++runs_;
  tickPending_ = timerDone_ = endRequested_ = workerDone_ = stoppedInside_ = false;
  stopAsked_ = false;
  std::shared_ptr<DeamonEvent> self = shared_from_this();
  // Both threads start by taking lock_, so they see worker_ set.
  std::thread worker([self, run] { self->eventWorker(run); });
  worker_ = worker.get_id();
  worker.detach();
  std::thread([self] { self->eventTimer(); }).detach();
}

bool DeamonEvent::Stop() {
  std::unique_lock<std::mutex> hold(lock_);
  if (_timerStatus != 0 && worker_ == std::this_thread::get_id()) {
    // Inside the call: the only taker of ticks is this thread, so nothing here may wait.
    if (_timerStatus == 1) {
      _timerStatus = 2;
      stoppedInside_ = true;
      changed_.notify_all();
    }
    return false;
  }
  if (_timerStatus == 0) return false;
  // The call under way waits no more for another program's lock on the database.
  stopAsked_ = true;
  if (_timerStatus == 1) {
    uint64_t run = runs_;
    _timerStatus = 2;
    changed_.notify_all();
    waitUntil(hold, [&] { return timerDone_ || runs_ != run; });
    return runs_ == run;
  }
  waitIdleLocked(hold);
  return false;
}

void DeamonEvent::WaitStop() {
  std::unique_lock<std::mutex> hold(lock_);
  if (worker_ == std::this_thread::get_id()) return;
  if (_timerStatus == 3) finishLocked(hold);
}

void DeamonEvent::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  if (_timerStatus != 0 && worker_ == std::this_thread::get_id()) return;
  waitIdleLocked(hold);
}

void DeamonEvent::waitIdleLocked(std::unique_lock<std::mutex>& hold) {
  uint64_t run = runs_;
  waitUntil(hold, [&] { return _timerStatus == 0 || _timerStatus == 3 || runs_ != run; });
  if (_timerStatus == 3 && runs_ == run) finishLocked(hold);
}

void DeamonEvent::finishLocked(std::unique_lock<std::mutex>& hold) {
  uint64_t run = runs_;
  endRequested_ = true;
  changed_.notify_all();
  waitUntil(hold, [&] { return workerDone_ || runs_ != run; });
  if (runs_ != run) return;
  _timerStatus = 0;
  changed_.notify_all();
}

void DeamonEvent::eventWorker(uint64_t run) {
  BusyWaitCancelScope stopCancels(&stopAsked_);
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    waitUntil(hold,
              [&] { return tickPending_ || endRequested_ || (stoppedInside_ && timerDone_); });
    if (!tickPending_) break;
    tickPending_ = false;
    changed_.notify_all();
    // After a stop from inside a call, ticks are taken only to release the timer.
    if (stoppedInside_) continue;
    hold.unlock();
    callMethod();
    hold.lock();
  }
  if (stoppedInside_ && runs_ == run) _timerStatus = 0;
  workerDone_ = true;
  changed_.notify_all();
}

void DeamonEvent::eventTimer() {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    tickPending_ = true;
    changed_.notify_all();
    waitUntil(hold, [&] { return !tickPending_; });
    CurrentClock().WaitFor(hold, changed_, std::chrono::seconds(_interval),
                           [&] { return _timerStatus != 1; });
    if (_timerStatus == 2) {
      _timerStatus = 3;
      timerDone_ = true;
      changed_.notify_all();
      return;
    }
  }
}

void DeamonEvent::callMethod() {
  // Nothing escapes the worker: a failure of one call is logged and the next tick comes.
  try {
    _method();
  } catch (const std::exception& e) {
    LogLine(_methodName + ": " + e.what());
  } catch (...) {
    LogLine(_methodName + ": unknown failure");
  }
}
