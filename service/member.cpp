#include "service/member.h"

#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "basekit/Log.h"
#include "channels/TextCutter.h"
#include "service/Hosts.h"
#include "service/MyHttp.h"
#include "service/OrderPages.h"
#include "service/ServiceCycle.h"
#include "service/ServiceState.h"
#include "service/StatusBar.h"
#include "service/deamonMgr.h"
#include "service/fullwebbrowsercookie.h"
#include "service/loginwin.h"
#include "store/SystemConfig.h"

namespace {
const String kNickPattern = "<a target=\"_top\" href=\"#\" class=\"user-nick\">([^<]+)</a>";
const String kNoNickText = "请先登录淘宝后再进行启动操作！";
// Enough of a login page to recognise it in the log; the page itself may carry tokens.
constexpr std::size_t kLoginExcerptBytes = 120;

// Serves one control request at a time: two starts at once must not open two login windows.
std::mutex controlLock;

String loginExcerpt(const String& page) {
  return CutText(page, kLoginExcerptBytes).front().MatchReplace("[\\r\\n]+", " ");
}
}  // namespace

bool IsLogon() {
  // A failed fetch gives an empty page, which counts as logged in.
  const String page =
      GetContent(kHttp + kTradeHost + "/trade/itemlist/list_sold_items.htm").first.GBKToUTF8();
  if (!IsLoginPage(page)) return true;
  LogLine("login page: " + loginExcerpt(page));
  return false;
}

std::pair<JsonMap, bool> SetStatusOp(const String& op) {
  std::lock_guard serialised(controlLock);
  JsonMap result{{"SUCCESS", 1}, {"MSG", ""}, {"ENO", 0}};
  if (op != "start") {
    // Cleared only once the cycles have ended, so that "stopped" never shows while one runs.
    stopAllService();
    serviceRunning = false;
    return {result, true};
  }

  // A start while the service runs ends the old cycles first: a start that then fails leaves
  // the service stopped, not running under a cleared flag.
  if (!GetDeamonEventMgrInstace()->Events().empty()) stopAllService();
  serviceRunning = false;
  if (!IsLogon()) {
    mainHttp->Reset();
    GetSystemConfigInstance()->Set("cookies_string", "");
    OpenWangwangLoginWin([] {});
  }

  const String home = GetContent(kHttp + kSellerHost + "/seller_admin.htm").first.GBKToUTF8();
  const StringArray nick = home.MatchFind(kNickPattern);
  if (nick.size() < 2) {
    result["MSG"] = kNoNickText;
    result["SUCCESS"] = 0;
    LogLine("获取呢称失败");
    return {result, false};
  }
  sellerNick.Set(nick[1]);
  SynCookie();
  LogLine("syn cookie over");
  serviceRunning = true;
  startAllService();
  return {result, true};
}

int32_t ServiceInterval(const String& setting) {
  std::string_view text = setting.empty() ? std::string_view("10") : std::string_view(setting);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (end != text.data() + text.size()) return 0;
  if (error == std::errc::result_out_of_range) {
    return text[0] == '-' ? std::numeric_limits<int32_t>::min()
                          : std::numeric_limits<int32_t>::max();
  }
  return error == std::errc() ? seconds : 0;
}

void startAllService() {
  DeamonEventMgr* runner = GetDeamonEventMgrInstace();
  runner->Stop();
  runner->RemoveAll();
  const int32_t interval = ServiceInterval(GetSystemConfigInstance()->Get("check_order_timeout"));
  runner->Add(std::make_shared<DeamonEvent>("deamonService", interval, deamonService));
  // Shown before the first cycle starts, so that its step texts come after it.
  SetStatusBarText("运行中...");
  runner->Run();
}

void stopAllService() {
  DeamonEventMgr* runner = GetDeamonEventMgrInstace();
  runner->Stop();
  runner->RemoveAll();
  SetStatusBarText("已停止");
}
