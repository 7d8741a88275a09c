#include "channels/Notice.h"

#include "store/MsgQueue.h"
#include "store/SystemConfig.h"

namespace {
constexpr int32_t kEmailMessage = 1;
}  // namespace

void Notice(const String& text) {
  SystemConfig* config = GetSystemConfigInstance();
  if (config->Get("notice_type_email") != "1") return;
  MsgQueueNode node;
  node.Type = kEmailMessage;
  node.Msg = text;
  node.To = config->Get("notice_mailto");
  node.From = config->Get("email_sender");
  GetMsgQueueInstance().Push(node);
}
