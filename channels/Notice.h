// Seller notices (paid, delivered and failed orders, low stock, a stopped service): queued as
// an e-mail to the seller's notice address; the dispatcher sends them later.
#pragma once

#include "basekit/String.h"
#include "store/LowStock.h"

// Queues the text as an e-mail to the setting notice_mailto when notice_type_email is "1";
// otherwise does nothing. A queue failure is raised (see MsgQueue::Push).
void Notice(const String& text);

// The seller notice as the store's low-stock report: the start-up puts it in force with
// SetLowStockReport, so that a delivery that leaves a category short tells the seller.
LowStockReport& LowStockNotice();
