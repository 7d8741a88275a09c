/*
 * Tests Time_t's rendering of instants in local time under POSIX zone rules, its plain value
 * conversions, and the Time, Sleep and SleepF functions read against a virtual clock. ZoneTest and
 * ClockTest change process-wide state, the TZ variable and the current clock, in their
 * constructors or through UseZone. Their destructors undo it, so each test starts from the state
 * it found. The Sleep cases check how fractional, negative, NaN and oversized durations come out
 * as the time the clock records as slept.
 */
#include "basekit/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "tests/fakes/VirtualClock.h"

namespace {
// Puts a time zone in force for one test (a POSIX rule, so no zone files are needed).
class ZoneTest : public testing::Test {
 protected:
  // Keeps TZ as it was so the destructor can restore it; an empty optional means TZ was unset, and
  // the destructor then unsets it rather than setting it to an empty value.
  ZoneTest() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
  }
  ~ZoneTest() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library caches the zone, so tzset is needed after restoring TZ, or later tests would
    // still format in this test's zone.
    tzset();
  }
  // Calls tzset after setenv for the same reason: without it, local-time conversion keeps using
  // the zone read earlier.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

struct FormatCase {
  const char* zone;
  int64_t seconds;
  const char* pattern;
  const char* text;
};

class TimeFormat : public ZoneTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(TimeFormat, RendersTheLettersInLocalTime) {
  UseZone(GetParam().zone);
  EXPECT_EQ(Time_t(GetParam().seconds).Format(GetParam().pattern), GetParam().text);
}

// In a POSIX rule the offset's sign is reversed, so "CST-8" is UTC+8: 0 seconds shows as 08:00 and
// -1 as 07:59:59, one second before the epoch. Letters outside Y m d H i s, as in "y M D h I S",
// pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Instants, TimeFormat,
    testing::Values(FormatCase{"CST-8", 1390458931, "Y-m-d H:i:s", "2014-01-23 14:35:31"},
                    FormatCase{"CST-8", 0, "Y-m-d H:i:s", "1970-01-01 08:00:00"},
                    FormatCase{"CST-8", -1, "Y-m-d H:i:s", "1970-01-01 07:59:59"},
                    FormatCase{"UTC0", 1390458931, "Y-m-d H:i:s", "2014-01-23 06:35:31"},
                    FormatCase{"UTC0", 951782400, "Y-m-d H:i:s", "2000-02-29 00:00:00"},
                    FormatCase{"UTC0", -62135596800, "Y-m-d H:i:s", "0001-01-01 00:00:00"},
                    FormatCase{"CST-8", 1390458931, "d/m/Y", "23/01/2014"},
                    FormatCase{"CST-8", 1390458931, "YmdHis", "20140123143531"},
                    FormatCase{"CST-8", 1390458931, "s:i:H Y", "31:35:14 2014"},
                    FormatCase{"CST-8", 1390458931, "y M D h I S", "y M D h I S"},
                    FormatCase{"CST-8", 1390458931, "", ""}));

// With this rule, 1405000000 is 13:46:40 UTC; daylight saving puts July at UTC+2, giving 15:46:40,
// while January stays at UTC+1.
TEST_F(ZoneTest, FollowsDaylightSavingOfTheZone) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(Time_t(1390458931).Format("Y-m-d H:i:s"), "2014-01-23 07:35:31");
  EXPECT_EQ(Time_t(1405000000).Format("Y-m-d H:i:s"), "2014-07-10 15:46:40");
}

// An instant that local time cannot represent gives a pattern of zeros rather than a failure.
TEST_F(ZoneTest, AnInstantBeyondTheCalendarShowsAsZeros) {
  UseZone("UTC0");
  EXPECT_EQ(Time_t(std::numeric_limits<int64_t>::max()).Format("Y-m-d H:i:s"),
            "0000-00-00 00:00:00");
}

// ToString of the most negative int64 keeps all its digits and the sign.
TEST(TimeValue, ToStringAndToInt64GiveTheSeconds) {
  EXPECT_EQ(Time_t(-5).ToString(), "-5");
  EXPECT_EQ(Time_t(0).ToString(), "0");
  EXPECT_EQ(Time_t(std::numeric_limits<int64_t>::min()).ToString(), "-9223372036854775808");
  EXPECT_EQ(Time_t(1390458931).ToInt64(), 1390458931);
  EXPECT_LT(Time_t(1), Time_t(2));
}

// Installs the virtual clock, starting at 1390458931, for the fixture's lifetime; the destructor
// clears it so no pointer to the destroyed clock stays current.
class ClockTest : public testing::Test {
 protected:
  ClockTest() { SetCurrentClock(&clock); }
  ~ClockTest() override { SetCurrentClock(nullptr); }
  VirtualClock clock{1390458931};
};

TEST_F(ClockTest, TimeReadsTheClockInForce) {
  EXPECT_EQ(Time().ToInt64(), 1390458931);
  Sleep(2);
  EXPECT_EQ(Time().ToInt64(), 1390458933);
  // SleepF(0.5) advances the clock by 500 ms, but Time() reports whole seconds, so the reading
  // stays at ...933.
  SleepF(0.5);
  EXPECT_EQ(Time().ToInt64(), 1390458933);  // the fraction is dropped
}

struct SleepCase {
  const char* name;
  double seconds;
  // waited is what clock.Slept() must show after the call.
  bool whole;  // through Sleep rather than SleepF
  Clock::Duration waited;
};

class SleepDuration : public ClockTest, public testing::WithParamInterface<SleepCase> {};

TEST_P(SleepDuration, WaitsExactlyTheGivenTime) {
  const SleepCase& c = GetParam();
  if (c.whole) {
    Sleep(static_cast<int32_t>(c.seconds));
  } else {
    SleepF(c.seconds);
  }
  EXPECT_EQ(clock.Slept(), c.waited);
}

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Negative and NaN durations wait nothing, 1e30 saturates at Duration::max, and SleepF truncates
// to whole nanoseconds: 1.5e-9 gives 1 ns and 1e-10 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Durations, SleepDuration,
    testing::Values(SleepCase{"Zero", 0, true, seconds(0)},
                    SleepCase{"Negative", -3, true, seconds(0)},
                    SleepCase{"TwoSeconds", 2, true, seconds(2)},
                    SleepCase{"LargestWhole", 2147483647, true, seconds(2147483647)},
                    SleepCase{"Half", 0.5, false, milliseconds(500)},
                    SleepCase{"Tenth", 0.1, false, milliseconds(100)},
                    SleepCase{"KeepsTheFraction", 1.9, false, milliseconds(1900)},
                    SleepCase{"TruncatedToNanoseconds", 1.5e-9, false, nanoseconds(1)},
                    SleepCase{"BelowOneNanosecond", 1e-10, false, nanoseconds(0)},
                    SleepCase{"ZeroF", 0, false, nanoseconds(0)},
                    SleepCase{"NegativeF", -1, false, nanoseconds(0)},
                    SleepCase{"NotANumber", std::nan(""), false, nanoseconds(0)},
                    SleepCase{"BeyondTheRange", 1e30, false, Clock::Duration::max()}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
