// The program's built-in version: the number the publisher's service is asked about and the
// display form shown in the main window's title.
#pragma once

#include "basekit/String.h"

inline const String kBuiltInVersion = "2006";

// "v2.0.6" for 2006: thousands, hundreds, last two digits. Ends the process with the log
// line "VER信息错误，无法转为数字型" when the built-in text is not a number.
String GetVerString();
