/*
 * Throws failures as themselves and tests an error for the busy or locked code.
 */
#include "store/CheckErr.h"

void checkErr(const SqlError& err) {
  if (err) throw err;
}

void checkErr(const Err& err) {
  if (err) throw *err;
}

bool IsBusy(const SqlError& err) {
  constexpr int32_t kBusy = 5, kLocked = 6;  // the engine's primary result codes
  // Extended codes keep the primary code in the low byte: 261 & 0xff is 5.
  const int32_t primary = err.Code() & 0xff;
  return primary == kBusy || primary == kLocked;
}
