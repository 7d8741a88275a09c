/*
 * Holds the low-stock report in force: an Unreported that discards the text, until
 * SetLowStockReport puts another in force.
 */
#include "store/LowStock.h"

#include "basekit/Replaceable.h"

namespace {
class Unreported final : public LowStockReport {
 public:
  void Report(const String&) override {}
};

Replaceable<LowStockReport, Unreported> current;
}  // namespace

LowStockReport& CurrentLowStockReport() { return current.Get(); }

void SetLowStockReport(LowStockReport* report) { current.Set(report); }
