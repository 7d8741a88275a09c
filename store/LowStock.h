// How the card-item store reports a category whose unsent stock fell below the setting
// notice_store_num. The store knows nothing of who is told: the layer above puts its report in
// force (the seller notice of channels/Notice.h, from the program's start-up); until then a low
// stock is reported to no one.
#pragma once

#include "basekit/String.h"

class LowStockReport {
 public:
  virtual ~LowStockReport() = default;
  // The whole text of the report; called inside the recount's transaction, and a failure it
  // raises fails the write that recounted.
  virtual void Report(const String& text) = 0;
};

// The report in force.
LowStockReport& CurrentLowStockReport();
// Puts a report in force (nullptr: a low stock is reported to no one); it must outlive its use.
void SetLowStockReport(LowStockReport* report);
