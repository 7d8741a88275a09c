#include "app/SvcWinActions.h"

#include "service/MyHttp.h"
#include "service/StatusBar.h"
#include "service/fullwebbrowsercookie.h"
#include "service/member.h"
#include "store/SystemConfig.h"

void RunServiceStart() { SetStatusOp("start"); }

void RunServiceStop() {
  SetStatusBarText("停止中...");
  SetStatusOp("stop");
}

void RunServiceLogout() {
  SetStatusBarText("注销中...");
  SetStatusOp("stop");
  mainHttp->Reset();
  GetSystemConfigInstance()->Set("cookies_string", "");
  // Without this the next start-up would restore the very session the seller ended.
  ForgetSavedSession();
  SetStatusBarText("已注销");
}
