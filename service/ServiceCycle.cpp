/*
 * deamonService runs one cycle inside a catch-all and hands whatever it raised, as an
 * exception_ptr, to recoverServiceCycle. That end step turns the failure into a log line, and a
 * lost login into a stop of the service.
 */
#include "service/ServiceCycle.h"

#include <optional>

#include "channels/Notice.h"
#include "service/Exception.h"
#include "service/Member.h"
#include "service/MsgDispatch.h"
#include "service/Order.h"
#include "service/ServiceState.h"
#include "service/StatusBar.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"

namespace {
// The marketplace login was lost: the service stops from inside its cycle.
void stopForLostLogin() {
  // The stop runs inside the failing cycle, so its own failures are only logged and the end step
  // still never raises.
  try {
    serviceRunning = false;
    stopAllService();
    SystemConfig* settings = GetSystemConfigInstance();
    if (settings->Get("notice_service_stop") == "1") {
      Notice("墨鹬助手提醒你：您的帐号【" + settings->Get("taobao_user") + "】已经停止运行");
    }
  } catch (const std::exception& failure) {
    trace("service stop failed: ", failure.what());
  }
}
}  // namespace

void deamonService() {
  std::exception_ptr failure;
  try {
    // Inside the try, so a failure while getting the Order also reaches the end step.
    orderInstance();
    runServiceCycle();
  } catch (...) {
    failure = std::current_exception();
  }
  recoverServiceCycle(failure);
}

void runServiceCycle() {
  Order& order = orderInstance();
  trace("checkSoldOrders");
  SetStatusBarText("正在检查已售出订单...");
  order.CheckSoldOrders();
  trace("checkOrders");
  SetStatusBarText("正在检查需要发货的订单...");
  order.CheckOrders();
  trace("sendOrders");
  SetStatusBarText("处理订单发货中...");
  order.SendOrder();
  trace("sendOrdersEnd");
  SetStatusBarText("消息发送中...");
  msgSend();
  SetStatusBarText("运行中...");
}

void recoverServiceCycle(std::exception_ptr failure) {
  if (!failure) return;
  std::optional<Exception> raised;
  try {
    raised = CatchException(failure);
  } catch (const std::exception& other) {
    trace("service cycle failed: ", other.what());
    return;
  } catch (...) {
    trace("service cycle failed: unknown failure");
    return;
  }
  if (!raised) return;
  // The stop comes first; the message is logged in every case.
  if (raised->Type == "auth") stopForLostLogin();
  trace(raised->Msg);
}
