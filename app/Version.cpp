/*
 * Turns the built-in version text into its display form.
 */
#include "app/Version.h"

#include <cstdio>

#include "basekit/Log.h"

String GetVerString() {
  const int v = kBuiltInVersion.ToInt();
  if (v == 0 && kBuiltInVersion != "0") LogFatal("VER信息错误，无法转为数字型");
  char text[32];
  // The middle digit is the hundreds less ten times the thousands: 2006 gives 20 - 20 = 0.
  std::snprintf(text, sizeof text, "v%d.%d.%d", v / 1000, v / 100 - (v / 1000) * 10, v % 100);
  return text;
}
