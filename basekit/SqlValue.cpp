/*
 * Implements the text form of SqlTime: the seconds become a UTC calendar date and clock time, and
 * a nonzero Nanos adds a dot and a fraction with its trailing zeros dropped.
 */
#include "basekit/SqlValue.h"

#include <chrono>
#include <cstdio>

std::string SqlTimeText(const SqlTime& t, char separator) {
  using namespace std::chrono;
  const sys_seconds point{seconds{t.Seconds}};
  // Flooring keeps times before 1970 on the right day. Seconds -1 gives 1969-12-31 with the clock
  // at 23:59:59.
  const sys_days day = floor<days>(point);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> clock{point - day};
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d:%02d:%02d", int(ymd.year()),
                        unsigned(ymd.month()), unsigned(ymd.day()), separator,
                        int(clock.hours().count()), int(clock.minutes().count()),
                        int(clock.seconds().count()));
  if (t.Nanos > 0) {
    char fraction[16];
    // Nanos 500000000 prints ".500000000", which the loop trims to ".5".
    std::snprintf(fraction, sizeof fraction, ".%09d", t.Nanos);
    std::string f(fraction);
    while (f.back() == '0') f.pop_back();
    return std::string(text, n) + f;
  }
  return std::string(text, n);
}
