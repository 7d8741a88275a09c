// The store's raise-on-error helper: a failure that a store module cannot hand back goes up as
// the error itself.
#pragma once

#include "basekit/Error.h"
#include "basekit/SqlError.h"

// Raises the error itself (not an Exception) when it is a failure.
void checkErr(const SqlError& err);
void checkErr(const Err& err);

// The database was locked by another connection past the busy timeout (or the wait was cut
// short): a later try can pass.
bool IsBusy(const SqlError& err);
