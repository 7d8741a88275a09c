/*
 * Sends the text, with its fixed prefix, as form field "msg". The reply becomes a title and a
 * message. SUCCESS 1 gives a confirmation, and otherwise a non-empty MSG is shown as a warning. A
 * transport error, an undecodable body or a reply with neither gives the failure box.
 */
#include "app/settings/BugRepeatReply.h"

#include <exception>

#include "basekit/Json.h"
#include "service/FormEncode.h"
#include "service/MyHttp.h"

namespace {

BugRepeatOutcome FailureBox() {
  return {"警告", "提交失败！\n\n请重新尝试提交。若多次失败，请通过E-mail提交。\nE-mail: " +
                      kPublisherContactEmail};
}

}  // namespace

String BugRepeatMessage(const String& text) { return "【墨鹬自动发货助手2014 BUG或建议提交】" + text; }

BugRepeatOutcome ReadBugRepeatReply(const Err& transport, const String& body) {
  if (transport) return FailureBox();
  JsonMap reply;
  // A non-empty result from decoding counts as a failure, as does any body that is not JSON.
  if (!JsonString(body).JsonDecode(reply).empty()) return FailureBox();
  if (reply.GetValInt64("SUCCESS") == 1) return {"提示", "操作完成！"};
  auto msg = reply.find("MSG");
  const String* text = msg == reply.end() ? nullptr : msg->second.Text();
  if (text && !text->empty()) return {"警告", *text};
  return FailureBox();
}

BugRepeatOutcome SubmitBugRepeat(const String& text) {
  try {
    PostDataMap form;
    form["msg"] = BugRepeatMessage(text);
    auto [body, err] = PostContent(kBugRepeatUrl, form);
    return ReadBugRepeatReply(err, body);
  } catch (const std::exception& err) {
    // A thrown exception is read like a transport error with an empty body, so it always gives the
    // failure box.
    return ReadBugRepeatReply(Error(err.what()), "");
  }
}
