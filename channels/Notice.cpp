#include "channels/Notice.h"

#include "store/MsgQueue.h"
#include "store/SystemConfig.h"

namespace {
constexpr int32_t kEmailMessage = 1;

class SellerLowStockNotice final : public LowStockReport {
 public:
  void Report(const String& text) override { Notice(text); }
};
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

LowStockReport& LowStockNotice() {
  static SellerLowStockNotice notice;
  return notice;
}
