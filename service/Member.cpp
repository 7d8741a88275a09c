#include "service/Member.h"

#include <charconv>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "basekit/Hosts.h"
#include "basekit/Log.h"
#include "channels/TextCutter.h"
#include "service/DeamonEventMgr.h"
#include "service/LoginWindow.h"
#include "service/MyHttp.h"
#include "service/OrderPages.h"
#include "service/SavedSession.h"
#include "service/ServiceCycle.h"
#include "service/ServiceState.h"
#include "service/StatusBar.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"

namespace {
const String kNickPattern = "<a target=\"_top\" href=\"#\" class=\"user-nick\">([^<]+)</a>";
const String kNoNickText = "请先登录淘宝后再进行启动操作！";
// Enough of a login page to recognise it in the log; the page itself may carry tokens.
constexpr std::size_t kLoginExcerptBytes = 120;

// Serves one control request at a time, but is never held while the seller logs in: a stop
// (or the end of the program) must not wait for the login window.
std::mutex controlLock;
// Guarded by controlLock: a start is waiting for the login window (a second start waits for
// that login to end rather than opening a second window), and how many stops were asked for
// (a stop during the login wait ends that start).
bool loginUnderWay = false;
std::condition_variable loginEnded;
uint64_t stopsAsked = 0;

String loginExcerpt(const String& page) {
  return CutText(page, kLoginExcerptBytes).front().MatchReplace("[\\r\\n]+", " ");
}

// While the seller logs in the control lock is let go; it is taken again afterwards, whatever
// happened, and a start waiting for this login goes on.
class LoginWait {
 public:
  explicit LoginWait(std::unique_lock<std::mutex>& lock) : lock_(lock) {
    loginUnderWay = true;
    lock_.unlock();
  }
  ~LoginWait() {
    lock_.lock();
    loginUnderWay = false;
    loginEnded.notify_all();
  }
  LoginWait(const LoginWait&) = delete;
  LoginWait& operator=(const LoginWait&) = delete;

 private:
  std::unique_lock<std::mutex>& lock_;
};

// The seller's nick from the seller home page; "" when the page shows none.
String ReadSellerNick() {
  const String home = GetContent(kHttp + kSellerHost + "/seller_admin.htm").first.GBKToUTF8();
  const StringArray nick = home.MatchFind(kNickPattern);
  return nick.size() < 2 ? String() : nick[1];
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
  std::unique_lock serialised(controlLock);
  JsonMap result{{"SUCCESS", 1}, {"MSG", ""}, {"ENO", 0}};
  if (op != "start") {
    ++stopsAsked;
    // A start waiting for the seller's login gives up: its window closes.
    CurrentLoginWindow().Close();
    // Cleared only once the cycles have ended, so that "stopped" never shows while one runs.
    stopAllService();
    serviceRunning = false;
    return {result, true};
  }
  loginEnded.wait(serialised, [] { return !loginUnderWay; });

  // A start while the service runs ends the old cycles first: a start that then fails leaves
  // the service stopped, not running under a cleared flag.
  if (!GetDeamonEventMgrInstace()->Events().empty()) stopAllService();
  serviceRunning = false;
  String nick;
  if (IsLogon()) {
    nick = ReadSellerNick();
    // A session that passes the check but shows no nick (the seller host has lost it) is
    // logged in again rather than failing every start.
    if (nick.empty()) LogLine("获取呢称失败: logging in again");
  }
  if (nick.empty()) {
    mainHttp->Reset();
    GetSystemConfigInstance()->Set("cookies_string", "");
    const uint64_t stopsBefore = stopsAsked;
    {
      LoginWait waiting(serialised);
      OpenWangwangLoginWin([] {});
    }
    if (stopsAsked != stopsBefore) {
      LogLine("start given up: stopped during the login");
      result["MSG"] = "已停止";
      result["SUCCESS"] = 0;
      return {result, false};
    }
    nick = ReadSellerNick();
  }
  if (nick.empty()) {
    result["MSG"] = kNoNickText;
    result["SUCCESS"] = 0;
    LogLine("获取呢称失败");
    return {result, false};
  }
  sellerNick.Set(nick);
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
  // A send's end that another program's lock kept from the file is stored once it can be.
  GetMsgQueueInstance().StoreKeptLater();
  SetStatusBarText("已停止");
}
