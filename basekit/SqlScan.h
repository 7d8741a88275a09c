// Typed scans: how one column value is stored into a caller's variable of a given type
// (numbers parsed from texts, texts made from numbers, NULL only into bytes or SqlValue).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "basekit/SqlError.h"
#include "basekit/SqlValue.h"

// A destination of a scan. String and other std::string types convert to std::string*.
using SqlDest =
    std::variant<int64_t*, int32_t*, bool*, double*, std::string*, SqlBytes*, SqlTime*, SqlValue*>;

// Stores src into dest; the error says why the value does not fit (without the column).
SqlError SqlConvertAssign(const SqlValue& src, const SqlDest& dest);
