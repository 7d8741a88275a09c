#include "service/WebDelivery.h"

#include "basekit/Json.h"
#include "service/FormEncode.h"
#include "service/MyHttp.h"

namespace {
// True when the value is a JSON number other than 0 (decoded numbers are floats, but a number
// of any kind counts).
bool isNonZeroNumber(const JsonValue& value) {
  if (const double* f = value.Float()) return *f != 0;
  if (const int64_t* i = value.Int()) return *i != 0;
  if (const uint64_t* u = value.Uint64()) return *u != 0;
  if (const uint32_t* n = value.NarrowUint()) return *n != 0;
  return false;
}
}  // namespace

std::pair<WebDeliveryResult, Err> SendWebDelivery(const MsgQueueNode& message) {
  PostDataMap form;
  form["msg"] = message.Msg;
  form["to"] = message.To;
  form["from"] = message.From;
  form["order_id"] = message.OrderId;
  form["alipay_id"] = message.AlipayId;
  auto [reply, err] = PostContent(kWebDeliveryUrl, form);
  if (err) {
    return {WebDeliveryResult::Unanswered,
            Error("web delivery failed: " + std::string(err->what()))};
  }
  JsonMap answer;
  if (String decodeError = JsonString(reply).JsonDecode(answer); !decodeError.empty()) {
    // A proxy's error page or a cut reply: the publisher itself has not spoken.
    return {WebDeliveryResult::Unanswered,
            Error("web delivery reply is no JSON object: " + decodeError)};
  }
  auto success = answer.find("SUCCESS");
  if (success == answer.end() || !isNonZeroNumber(success->second)) {
    return {WebDeliveryResult::Refused, Error("web delivery refused")};
  }
  return {WebDeliveryResult::Sent, std::nullopt};
}
