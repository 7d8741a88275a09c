// The built-in version number and its display form ("v2.0.6" for 2006), shown in the main
// window's title and compared with the published version.
#pragma once

#include <cstdint>
#include <optional>

#include "basekit/String.h"

// The text as a version number when it is exactly a non-negative decimal number.
std::optional<int32_t> ParseVersion(const String& text);
// The built-in version; a built-in text that is not a number ends the process with the log
// line "VER信息错误，无法转为数字型".
int32_t BuiltInVersion();
// "v%d.%d.%d" with the thousands, the hundreds and the last two digits.
String FormatVersion(int32_t version);
// The display form of the built-in version.
String GetVerString();
