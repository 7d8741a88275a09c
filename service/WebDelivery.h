// The publisher's web delivery service: one queued web message posted as a UTF-8 form to the
// main address; the publisher answers with a JSON object whose "SUCCESS" is a number other
// than 0 when it took the text.
#pragma once

#include <string>

#include "basekit/Error.h"
#include "service/Hosts.h"
#include "store/MsgQueue.h"

inline const std::string kWebDeliveryUrl = kPublisherBase + "/?m=Api&a=web_send";

// Posts the message's Msg, To, From, OrderId and AlipayId unchanged. None when the publisher
// took the text; otherwise why not: the transport error, a reply that is no JSON object, or
// a reply without a non-zero number as "SUCCESS".
Err SendWebDelivery(const MsgQueueNode& message);
