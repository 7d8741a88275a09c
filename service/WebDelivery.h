// The publisher's web delivery service: one queued web message posted as a UTF-8 form to the
// main address; the publisher answers with a JSON object whose "SUCCESS" is a number other
// than 0 when it took the text.
#pragma once

#include <string>
#include <utility>

#include "basekit/Error.h"
#include "basekit/Hosts.h"
#include "store/MsgQueue.h"

inline const std::string kWebDeliveryUrl = kPublisherBase + "/?m=Api&a=web_send";

enum class WebDeliveryResult {
  Sent,        // the publisher took the text
  Refused,     // it answered without a non-zero number as "SUCCESS"
  Unanswered,  // no answer: a transport failure, or a reply that is no JSON object
};

// Posts the message's Msg, To, From, OrderId and AlipayId unchanged. Gives the result and,
// unless sent, why.
std::pair<WebDeliveryResult, Err> SendWebDelivery(const MsgQueueNode& message);
