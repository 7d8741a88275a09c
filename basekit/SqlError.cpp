/*
 * Builds failed SqlError values; any message, even empty, marks failure, and NoRow also flags
 * itself.
 */
#include "basekit/SqlError.h"

#include <utility>

SqlError::SqlError(std::string message, int32_t code)
    : Error(message), message_(std::move(message)), code_(code), failed_(true) {}

SqlError SqlError::NoRow() {
  SqlError err("sql: no rows in result set");
  err.noRow_ = true;
  return err;
}
