/*
 * Each action runs on a detached thread started by RunServiceAction, followed by its `then` step.
 * The counter goes up before the thread starts and down only after `then`, so
 * ServiceActionsRunning counts an action from the call until it has fully finished. A failure in
 * either step is caught and traced, with its message when it is a std::exception.
 */
#include "app/service/SvcWinActions.h"

#include <atomic>
#include <exception>
#include <thread>

#include "service/Member.h"
#include "service/MyHttp.h"
#include "service/SavedSession.h"
#include "service/StatusBar.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"

namespace {
std::atomic<int> running{0};

void traced(const char* what, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& failure) {
    trace(what, failure.what());
  } catch (...) {
    trace(what);
  }
}
}  // namespace

void RunServiceStart() { SetStatusOp("start"); }

void RunServiceStop() {
  SetStatusBarText("停止中...");
  SetStatusOp("stop");
}

void RunServiceLogout() {
  SetStatusBarText("注销中...");
  SetStatusOp("stop");
  mainHttp->Reset();
  // Clears the stored cookie string as well as the live session's state.
  GetSystemConfigInstance()->Set("cookies_string", "");
  // Without this the next start-up would restore the very session the seller ended.
  ForgetSavedSession();
  SetStatusBarText("已注销");
}

void RunServiceAction(void (*action)(), std::function<void()> then) {
  ++running;
  std::thread([action, then = std::move(then)] {
    traced("服务操作失败：", action);
    if (then) traced("服务操作之后失败：", then);
    --running;
  }).detach();
}

int ServiceActionsRunning() { return running.load(); }
