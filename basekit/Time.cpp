// Time stamps, their display form and the sleeps, over CurrentClock().
#include "basekit/Time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "basekit/Clock.h"

namespace {
String TwoDigits(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}
}  // namespace

String Time_t::Format(const String& pattern) const {
  // An instant whose year the system's calendar cannot hold shows as all zeros.
  std::tm local{};
  std::time_t seconds = static_cast<std::time_t>(seconds_);
  if (!localtime_r(&seconds, &local)) {
    local = std::tm{};
    local.tm_mon = -1;
    local.tm_year = -1900;
  }

  char year[32];
  std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(local.tm_year) + 1900);
  String out;
  for (char c : pattern) {
    switch (c) {
      case 'Y':
        out += year;
        break;
      case 'm':
        out += TwoDigits(local.tm_mon + 1);
        break;
      case 'd':
        out += TwoDigits(local.tm_mday);
        break;
      case 'H':
        out += TwoDigits(local.tm_hour);
        break;
      case 'i':
        out += TwoDigits(local.tm_min);
        break;
      case 's':
        out += TwoDigits(local.tm_sec);
        break;
      default:
        out += c;
    }
  }
  return out;
}

String Time_t::ToString() const { return std::to_string(seconds_); }

Time_t Time() { return Time_t(CurrentClock().UnixSeconds()); }

void Sleep(int32_t seconds) {
  if (seconds <= 0) return;
  CurrentClock().SleepFor(std::chrono::seconds(seconds));
}

void SleepF(double seconds) {
  if (!(seconds > 0)) return;  // NaN too
  double nanoseconds = seconds * 1e9;
  // Past the nanosecond clock's range the wait is the longest it can express.
  constexpr double kLongest = 0x1p63;
  Clock::Duration d = nanoseconds < kLongest ? Clock::Duration(static_cast<int64_t>(nanoseconds))
                                             : Clock::Duration::max();
  if (d > Clock::Duration::zero()) CurrentClock().SleepFor(d);
}
