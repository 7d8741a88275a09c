// One periodic task of the task runner: a worker thread that calls the task and a timer
// thread that hands it a tick every interval. A tick waits until the worker takes it, so calls
// never overlap and no tick is stored up; a stop wakes the timer's sleep, so a stop ends in
// bounded time whatever the interval. Every wait goes through CurrentClock().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DeamonEvent : public std::enable_shared_from_this<DeamonEvent> {
 public:
  // Made with std::make_shared: the event's threads keep it alive while they run.
  DeamonEvent(std::string methodName, int interval, std::function<void()> method);

  // Idle: starts the worker and the timer (the first call comes at once). Otherwise nothing.
  void Run();
  // Running: asks the timer to end, waits for it and gives true; the worker may still be in a
  // call (WaitStop ends it), whose waits for a lock on the database end at once from now on
  // (basekit/BusyWait.h), so that another program's lock never holds the stop. Idle: false. Asked inside the event's own call: marks the stop and
  // gives false at once; the worker ends by itself after the call. While another stop is at
  // work: waits until the event is idle and gives false.
  bool Stop();
  // Timer finished: ends the worker once no call is under way; the event is idle again.
  // Otherwise, and on the event's own worker thread, nothing.
  void WaitStop();
  // Blocks until no call is under way and the event's threads have ended (at once on its own
  // worker thread, or when the event is started again meanwhile).
  void WaitIdle();

  // True on the worker thread of the event's current run.
  bool OnWorkerThread();
  // 0 idle, 1 running, 2 stop requested, 3 timer finished.
  int TimerStatus() const { return _timerStatus; }
  const std::string& MethodName() const { return _methodName; }

 private:
  void eventWorker(uint64_t run);
  void eventTimer();
  void callMethod();
  // An untimed wait, through the clock so that a test clock sees every blocked thread.
  void waitUntil(std::unique_lock<std::mutex>& hold, const std::function<bool()>& done);
  void waitIdleLocked(std::unique_lock<std::mutex>& hold);
  void finishLocked(std::unique_lock<std::mutex>& hold);

  std::atomic<int> _timerStatus{0};
  const int _interval;  // seconds between the starts of two calls
  const std::function<void()> _method;
  const std::string _methodName;

  std::mutex lock_;
  std::condition_variable changed_;  // every change below is announced on it
  uint64_t runs_ = 0;                // tells a stopper that the event was started again
  std::thread::id worker_;
  bool tickPending_ = false;   // the timer's tick, handed over only when the worker takes it
  bool timerDone_ = false;     // the timer's end; any number of stoppers may wait for it
  bool endRequested_ = false;  // a stopper's end value for the idle worker
  bool workerDone_ = false;
  bool stoppedInside_ = false;  // stopped from inside a call: the worker ends by itself
  // Set by a stop from another thread: the worker's busy waits are cancelled. Not by a stop
  // from inside the call, which goes on with its own writes (the stop's notice).
  std::atomic<bool> stopAsked_{false};
};

using DeamonEventPtr = std::shared_ptr<DeamonEvent>;
