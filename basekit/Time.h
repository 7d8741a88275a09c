// Time as whole Unix seconds (how the database stores every time stamp), its display form,
// and the sleeps between retries and polls. The current time and every sleep go through
// CurrentClock(), so tests can fix the time and sleep in virtual time.
#pragma once

#include <compare>
#include <cstdint>

#include "basekit/String.h"

// Seconds since 1970-01-01 00:00:00 UTC.
class Time_t {
 public:
  constexpr Time_t() = default;
  constexpr explicit Time_t(int64_t seconds) : seconds_(seconds) {}

  // The instant in the local time zone, each of the letters Y, m, d, H, i and s of the
  // pattern replaced by the year (four digits) or the two-digit month, day, hour, minute and
  // second; everything else is copied. "Y-m-d H:i:s" gives "2014-01-23 14:35:31".
  String Format(const String& pattern) const;
  constexpr int64_t ToInt64() const { return seconds_; }
  // The value in decimal.
  String ToString() const;

  friend constexpr auto operator<=>(const Time_t&, const Time_t&) = default;

 private:
  int64_t seconds_ = 0;
};

// The current wall-clock time, the fraction dropped.
Time_t Time();

// Blocks the calling thread for the seconds; 0 or less returns at once.
void Sleep(int32_t seconds);
// Blocks the calling thread for the seconds with their fraction (to the nanosecond, truncated);
// 0 or less returns at once.
void SleepF(double seconds);
