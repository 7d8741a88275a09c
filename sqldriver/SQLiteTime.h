// Time texts of datetime and timestamp columns: the accepted forms, read as UTC.
#pragma once

#include <string_view>

#include "basekit/SqlValue.h"

// The first of the seven forms (YYYY-MM-DD hh:mm:ss with a fraction, the same with "T", both
// without the fraction, both without seconds, the date alone) that fits the whole text; the
// zero time when none does.
SqlTime ParseSqliteTime(std::string_view text);
