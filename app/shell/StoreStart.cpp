#include "app/shell/StoreStart.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/shell/Startup.h"
#include "basekit/BusyWait.h"
#include "basekit/Clock.h"
#include "basekit/Log.h"
#include "service/StatusBar.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "widgetkit/UiThread.h"

namespace {
constexpr std::chrono::milliseconds kRetryPause{100};

struct StartState {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;  // under lock
  bool waiting = false;  // under lock: a start waits for another program's lock
};

// Never destroyed: a thread may wait on it while the process ends (an exit() that runs the
// static destructors would otherwise wait for that thread for ever).
StartState& state() {
  static StartState* made = new StartState;
  return *made;
}

void markStarted() {
  StartState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.started = true;
  s.waiting = false;
  s.changed.notify_all();
}

// initProgram; false when another program's lock kept it from the file (traced).
bool startOnce() {
  try {
    initProgram();
    return true;
  } catch (const SqlError& failure) {
    if (!IsBusy(failure)) throw;
    LogLine("start-up: " + failure.Message() + "; waiting for it");
    return false;
  }
}
}  // namespace

StoreStart TryStartStore() {
  static const std::atomic<bool> noWait{true};
  BusyWaitCancelScope scope(&noWait);
  if (startOnce()) {
    markStarted();
    return StoreStart::Started;
  }
  std::lock_guard<std::mutex> hold(state().lock);
  state().waiting = true;
  return StoreStart::Waiting;
}

bool StoreStarted() {
  std::lock_guard<std::mutex> hold(state().lock);
  return state().started;
}

void WaitForStoreStarted() {
  StartState& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  s.changed.wait(hold, [&s] { return s.started || !s.waiting; });
}

std::string StoreWaitText() {
  const std::string file = std::filesystem::absolute(kDbFile).lexically_normal().string();
  return "正在等待数据库文件 " + file + "：另一个程序正在使用它，它结束后将继续启动……";
}

void FinishStoreStart(std::function<void()> startedThen,
                      std::function<void(std::string)> refused) {
  SetStatusBarText(StoreWaitText());
  std::thread([startedThen = std::move(startedThen), refused = std::move(refused)] {
    try {
      // A lock that the engine reports without a wait (a deadlock it foresees) is not
      // looked at again at once.
      while (!startOnce()) CurrentClock().SleepFor(kRetryPause);
      markStarted();
      PostToUiThread(startedThen);
    } catch (const std::exception& e) {
      LogLine(std::string("start-up failed: ") + e.what());
      PostToUiThread([refused, text = std::string(e.what())] { refused(text); });
    } catch (...) {
      LogLine("start-up failed");
      PostToUiThread([refused] { refused("start-up failed"); });
    }
  }).detach();
}

void RunStartStepsInBackground() {
  if (!StartStepsPending()) return;
  std::thread([] {
    try {
      FinishStartSteps();  // a step that cannot land yet is tried again by whatever needs it
    } catch (const std::exception& e) {
      LogLine(std::string("start-up steps: ") + e.what());
    } catch (...) {
      LogLine("start-up steps failed");
    }
  }).detach();
}
