// The bug report's exchange with the publisher, Qt-free: the form posted and how the reply is
// told to the seller. SubmitBugRepeat blocks on the network, so the dialog calls it from a
// worker thread; it never throws.
#pragma once

#include <string>

#include "basekit/Error.h"
#include "basekit/Hosts.h"
#include "basekit/String.h"

inline const std::string kBugRepeatUrl = kPublisherBase + "/?m=Repeat&a=bug";

// The message box that tells the seller the outcome.
struct BugRepeatOutcome {
  String Title;
  String Text;
  bool operator==(const BugRepeatOutcome&) const = default;
};

// The field `msg` of the report: the product's tag followed by the seller's text.
String BugRepeatMessage(const String& text);
// The box for the reply body, or for the transport error when there is one: "操作完成！" when
// SUCCESS reads as 1, the reply's MSG text when it holds one, else the failure box.
BugRepeatOutcome ReadBugRepeatReply(const Err& transport, const String& body);
// Posts the report and reads the reply.
BugRepeatOutcome SubmitBugRepeat(const String& text);
