#include "channels/RetryList.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "basekit/Log.h"
#include "channels/Wangwang.h"
#include "channels/WangwangVisitors.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"

namespace {
constexpr int32_t kRetryEntry = 3;
}  // namespace

int32_t RetryTimeoutSeconds(const String& days) {
  int64_t seconds = static_cast<int64_t>(days.ToInt()) * 24 * 3600;
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool RetryEntryExpired(Time_t now, Time_t created, int32_t timeoutSeconds) {
  int64_t age = 0;
  // A time stamp so far off that the age does not fit is far past any timeout, either way.
  if (__builtin_sub_overflow(now.ToInt64(), created.ToInt64(), &age)) return now > created;
  return age > timeoutSeconds;
}

void Wangwang::AddToRetryList(const String& to, const String& from, const String& msg,
                              const String& orderId) {
  MsgQueueNode entry;
  entry.To = to;
  entry.From = from;
  entry.Msg = msg;
  entry.OrderId = orderId;
  entry.Type = kRetryEntry;
  entry.CreateTime = Time();
  GetMsgQueueInstance().Push(entry);
}

void Wangwang::CheckRetryList() {
  SystemConfig* settings = GetSystemConfigInstance();
  if (settings->Get("wangwang_initiative_enable") != "1") return;
  LogLine("Wangwang ReTry Check...");
  int32_t timeout = RetryTimeoutSeconds(settings->Get("wangwang_retry_timeout"));
  MsgQueue& queue = GetMsgQueueInstance();
  std::vector<MsgQueueNode> entries = queue.GetList(kRetryEntry);
  Time_t now = Time();

  // Entries by the caption of their buyer's classic chat window, in queue order.
  std::map<String, std::vector<MsgQueueNode>> chats;
  for (const MsgQueueNode& entry : entries) {
    if (RetryEntryExpired(now, entry.CreateTime, timeout)) {
      queue.Del(entry.Id);
    } else {
      chats[entry.To + " - " + entry.From].push_back(entry);
    }
  }
  for (const auto& [caption, chatEntries] : chats) {
    WindowHandle chat = CurrentWindowSystem().FindWindowEx("StandardFrame", caption);
    if (chat == 0) continue;
    for (const MsgQueueNode& entry : chatEntries) {
      // A chat that stopped taking texts keeps this entry and the later ones for a later check.
      if (!PasteText(chat, entry.Msg)) break;
      queue.Del(entry.Id);
    }
  }
}
