// Seller notices (paid, delivered and failed orders, low stock, a stopped service): queued as
// an e-mail to the seller's notice address; the dispatcher sends them later.
#pragma once

#include "basekit/String.h"

// Queues the text as an e-mail to the setting notice_mailto when notice_type_email is "1";
// otherwise does nothing. A queue failure is raised (see MsgQueue::Push).
void Notice(const String& text);
