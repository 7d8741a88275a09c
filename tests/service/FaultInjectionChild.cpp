// The crash test's child process: the delivery service as the program runs it, started with
// the service control's "start" on the database file in the working folder, against the
// parent's fake marketplace (reached through the network seam in the inherited environment),
// and left running until the parent kills it.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "basekit/Clock.h"
#include "basekit/Log.h"
#include "channels/Notice.h"
#include "platform/DataProtection.h"
#include "service/Member.h"
#include "service/MyHttp.h"

// Arguments: the marketplace cookie domain and the session cookie ("name=value").
int main(int argc, char** argv) {
  if (argc != 3) {
    LogLine("usage: fault_injection_child COOKIE_DOMAIN SESSION_COOKIE");
    return 2;
  }
  // A test that dies must not leave its child running.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 4;
  SetDataProtectionKeyFolder(std::filesystem::current_path() / "keys");
  std::unique_ptr<MyHttp> http = NewMyHttp();
  mainHttp = http.get();
  mainHttp->SetCookieString(argv[1], argv[2]);
  SetLowStockReport(&LowStockNotice());  // as the program's start-up does

  auto [result, started] = SetStatusOp("start");
  if (!started) {
    LogLine("the service did not start: " + result.GetValString("MSG"));
    return 3;
  }
  for (;;) CurrentClock().SleepFor(std::chrono::hours(1));
}
