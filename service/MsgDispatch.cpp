#include "service/MsgDispatch.h"

#include "basekit/Time.h"
#include "channels/QQMail.h"
#include "channels/Wangwang.h"
#include "service/WebDelivery.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "store/Trace.h"

namespace {
constexpr int32_t kWebMessage = 0;
constexpr int32_t kMailMessage = 1;
constexpr int32_t kImMessage = 2;
// The failure that gives a message up.
constexpr int32_t kGiveUpAfter = 10;

Wangwang& imAgent() {
  static Wangwang* agent = new Wangwang;  // never destroyed: the worker may use it at exit
  return *agent;
}

// A message that its channel did not take: counted, and given up at its tenth failure.
void countFailure(MsgQueue& queue, MsgQueueNode& message) {
  ++message.ErrorTimes;
  if (message.ErrorTimes >= kGiveUpAfter) {
    queue.Del(message.Id);
  } else {
    queue.Save(message);
  }
}

// The channel's send of a message that Front marked as being sent. One that raises (a queue
// write of its own failed, such as the IM client's retry entry) did not send: the message is
// put back uncounted, so the mark does not hold it for the rest of the run, and the failure
// goes on. A put-back that fails too is kept by the queue until it lands.
template <typename Send>
auto sendOrPutBack(MsgQueue& queue, const MsgQueueNode& message, Send send) {
  try {
    return send();
  } catch (...) {
    try {
      queue.Save(message);
    } catch (...) {
      trace("the put-back waits in memory");
    }
    throw;
  }
}

String mailSubject(const MsgQueueNode& message) {
  if (message.OrderId.empty()) return message.Msg;
  return "【软件自动发货】请查收订单：" + message.OrderId + "的发货信息";
}
}  // namespace

void msgSend() {
  const SettingMap settings = GetSystemConfigInstance()->GetAll();
  auto setting = [&settings](const char* key) {
    auto found = settings.find(key);
    return found == settings.end() ? String() : found->second;
  };
  trace("SendMsgCheck...");
  MsgQueue& queue = GetMsgQueueInstance();
  if (queue.Size() == 0) return;  // a failed count (-1) goes on

  trace("WebSend...");
  if (auto [message, found] = queue.Front(kWebMessage); found) {
    // Only a refusal counts against the message: an unreachable publisher must not use up
    // its tries, so it waits, uncounted, for the next pass. The other channels go on.
    auto [result, err] = sendOrPutBack(queue, message, [&m = message] { return SendWebDelivery(m); });
    if (result == WebDeliveryResult::Sent) {
      queue.Del(message.Id);
    } else {
      trace(err->what());
      if (result == WebDeliveryResult::Refused) {
        countFailure(queue, message);
      } else {
        queue.Save(message);  // back to wait, uncounted
      }
    }
  }

  trace("EmailSend...");
  if (auto [message, found] = queue.Front(kMailMessage); found) {
    // The binding is named through a capture of its own: clang before 16 cannot capture one.
    if (Err err = sendOrPutBack(queue, message, [&, &m = message] {
          return SendQQMail(setting("smtp_user"), setting("smtp_pwd"), m.To, mailSubject(m),
                            m.Msg, false);
        })) {
      trace("EmailSend failed: ", err->what());
      countFailure(queue, message);
    } else {
      queue.Del(message.Id);
    }
  }

  trace("WWSend...");
  if (auto [message, found] = queue.Front(kImMessage); found) {
    if (message.To.empty()) {
      queue.Del(message.Id);  // nobody to send to: done without sending
    } else if (sendOrPutBack(queue, message, [&m = message] {
                 return imAgent().SendToWW(m.To, m.From, m.Msg, m.OrderId);
               })) {
      queue.Del(message.Id);
    } else {
      countFailure(queue, message);
      Sleep(1);
    }
  }

  imAgent().CheckRetryList();
}
