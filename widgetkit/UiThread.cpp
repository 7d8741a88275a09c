#include "widgetkit/UiThread.h"

#include <QCoreApplication>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "basekit/Clock.h"
#include "basekit/Log.h"
#include "widgetkit/Guarded.h"

namespace {
const char* const kUiGone = "界面已关闭，无法在界面线程上执行";
const char* const kUiTimeout = "等待界面线程超时";

struct Bridge {
  std::mutex lock;
  // Wakes the waiting callers: a result arrived or the UI went.
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  // Lives on the UI thread while the bridge runs; null before and after.
  QObject* receiver = nullptr;
  std::thread::id uiThread;
  bool drainPosted = false;
  int boxesOpen = 0;  // UI thread only
};

Bridge& TheBridge() {
  static Bridge* bridge = new Bridge;  // outlives every thread that may still post
  return *bridge;
}

void PostDrainLocked(Bridge& bridge);

// Runs the first function handed over, then leaves the rest to later events, so that a
// function that runs a modal loop does not hold up those behind it.
void DrainOne() {
  Bridge& bridge = TheBridge();
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> hold(bridge.lock);
    bridge.drainPosted = false;
    if (bridge.boxesOpen > 0 || bridge.queue.empty()) return;
    fn = std::move(bridge.queue.front());
    bridge.queue.pop_front();
    if (!bridge.queue.empty()) PostDrainLocked(bridge);
  }
  RunGuarded(fn);
}

void PostDrainLocked(Bridge& bridge) {
  if (bridge.drainPosted || !bridge.receiver) return;
  bridge.drainPosted = true;
  QMetaObject::invokeMethod(bridge.receiver, &DrainOne, Qt::QueuedConnection);
}

// Ends the bridge that the receiver belongs to (a later start has its own).
void Stop(const QObject* receiver) {
  Bridge& bridge = TheBridge();
  std::lock_guard<std::mutex> hold(bridge.lock);
  if (bridge.receiver != receiver) return;
  bridge.receiver = nullptr;
  bridge.queue.clear();
  bridge.drainPosted = false;
  bridge.changed.notify_all();
}
}  // namespace

void StartUiThreadBridge() {
  Bridge& bridge = TheBridge();
  if (UiThreadAvailable()) return;
  QObject* receiver = new QObject(QCoreApplication::instance());
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, receiver,
                   [receiver] {
                     Stop(receiver);
                     receiver->deleteLater();
                   });
  QObject::connect(receiver, &QObject::destroyed, [receiver] { Stop(receiver); });
  std::lock_guard<std::mutex> hold(bridge.lock);
  bridge.receiver = receiver;
  bridge.uiThread = std::this_thread::get_id();
  if (!bridge.queue.empty()) PostDrainLocked(bridge);
}

bool IsUiThread() {
  Bridge& bridge = TheBridge();
  std::lock_guard<std::mutex> hold(bridge.lock);
  return bridge.receiver && bridge.uiThread == std::this_thread::get_id();
}

bool UiThreadAvailable() {
  Bridge& bridge = TheBridge();
  std::lock_guard<std::mutex> hold(bridge.lock);
  return bridge.receiver != nullptr;
}

void PostToUiThread(std::function<void()> fn) {
  Bridge& bridge = TheBridge();
  std::lock_guard<std::mutex> hold(bridge.lock);
  if (!bridge.receiver) {
    LogLine("界面已关闭，界面线程的任务被丢弃");
    return;
  }
  bridge.queue.push_back(std::move(fn));
  PostDrainLocked(bridge);
}

void CallOnUiThreadVoid(std::function<void()> fn, std::chrono::milliseconds bound) {
  if (IsUiThread()) {
    fn();
    return;
  }
  struct Call {
    bool started = false;
    bool done = false;
    bool abandoned = false;  // the caller stopped waiting: do not run
    std::exception_ptr failure;
  };
  auto call = std::make_shared<Call>();
  Bridge& bridge = TheBridge();
  std::unique_lock<std::mutex> hold(bridge.lock);
  if (!bridge.receiver) throw UiThreadError(kUiGone);
  bridge.queue.push_back([call, fn = std::move(fn)] {
    Bridge& bridge = TheBridge();
    {
      std::lock_guard<std::mutex> hold(bridge.lock);
      if (call->abandoned) return;
      call->started = true;
    }
    std::exception_ptr failure;
    try {
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(bridge.lock);
    call->done = true;
    call->failure = failure;
    bridge.changed.notify_all();
  });
  PostDrainLocked(bridge);
  auto over = [&] { return call->done || !bridge.receiver; };
  bool ended = CurrentClock().WaitFor(hold, bridge.changed, bound, over);
  // Once running, the call is the seller's (a box stays open until answered): its result is
  // waited for however long that takes, or until the UI goes.
  while (!ended && call->started) ended = CurrentClock().WaitFor(hold, bridge.changed, bound, over);
  if (!call->done) {
    call->abandoned = true;
    throw UiThreadError(ended ? kUiGone : kUiTimeout);
  }
  if (call->failure) std::rethrow_exception(call->failure);
}

UiBoxOpen::UiBoxOpen() {
  Bridge& bridge = TheBridge();
  std::lock_guard<std::mutex> hold(bridge.lock);
  ++bridge.boxesOpen;
}

UiBoxOpen::~UiBoxOpen() {
  Bridge& bridge = TheBridge();
  std::lock_guard<std::mutex> hold(bridge.lock);
  if (--bridge.boxesOpen == 0 && !bridge.queue.empty()) PostDrainLocked(bridge);
}
