/*
 * Checks how TableValue orders and prints. TableLess compares numbers by value within their kind,
 * even across widths, and sorts NaN after every other double. It compares text byte-wise, with a
 * proper prefix first, and ranks the kinds themselves in a fixed order. One test runs every pair
 * and triple of a mixed list, so any sort algorithm may rely on the order. Text() is checked as
 * the default string form across the whole uint64 range and for doubles with and without an
 * exponent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "widgetkit/TableValue.h"

namespace {
// NaN compares unequal even to itself, so the cases using it check that TableLess still answers
// consistently: NaN goes after 1.0 and is equivalent to another NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One expectation: whether a sorts strictly before b.
struct LessCase {
  TableValue a;
  TableValue b;
  bool less;
};

TEST(TableValueTest, LessWithinAKind) {
  // Widths mix within a kind and compare by value, e.g. int32 -5 before int64 3 and uint32 1
  // before the largest uint64; a float against a double compares as doubles.
  const LessCase cases[] = {
      {int32_t{-5}, int64_t{3}, true},
      {int64_t{3}, int8_t{-5}, false},
      {int64_t{7}, int64_t{7}, false},
      {uint32_t{1}, uint64_t{0xFFFFFFFFFFFFFFFF}, true},
      {uint64_t{0xFFFFFFFFFFFFFFFF}, uint16_t{1}, false},
      {1.5, 2.5f, true},
      {2.5, 1.5, false},
      {kNaN, 1.0, false},
      {1.0, kNaN, true},
      {kNaN, kNaN, false},
      {-std::numeric_limits<double>::infinity(), -1e308, true},
      {"abc", "abd", true},
      {"ab", "abc", true},  // a proper prefix first
      {"abc", "ab", false},
      {"", "a", true},
      {"a", "a", false},
      {"z", "\xE4\xB8\x80", true},  // byte-wise: UTF-8 lead bytes above ASCII
      {Time_t(10), Time_t(11), true},
      {Time_t(11), Time_t(10), false},
  };
  for (const LessCase& c : cases) {
    // The array has no names, so the trace labels a failure with both values as text.
    SCOPED_TRACE(c.a.Text() + " < " + c.b.Text());
    EXPECT_EQ(TableLess(c.a, c.b), c.less);
  }
}

// The values are picked against their kinds: signed 99 before unsigned 0, and -1e9 after it, which
// shows that across kinds the kind decides, not the value.
TEST(TableValueTest, KindsRankInAFixedOrder) {
  // empty, signed, unsigned, double, time, text
  const std::vector<TableValue> ranked = {TableValue(),    int64_t{99},   uint64_t{0},
                                          -1e9,            Time_t(0),     "0"};
  for (size_t i = 0; i < ranked.size(); ++i) {
    for (size_t j = 0; j < ranked.size(); ++j) {
      // For i == j this checks that no value is less than itself.
      EXPECT_EQ(TableLess(ranked[i], ranked[j]), i < j) << i << " " << j;
    }
  }
}

// Irreflexive, asymmetric, transitive, and equivalence transitive, over values of every kind
// with NaN and duplicates: any sort may use it.
TEST(TableValueTest, LessIsAStrictWeakOrder) {
  // Holds duplicates (two int64 0, two NaN), 0.0 beside -0.0, and int64 2 beside double 2.0, so
  // equivalence classes with several members are exercised.
  const std::vector<TableValue> values = {
      TableValue(), int64_t{-1}, int64_t{0},     int64_t{0}, uint64_t{0}, uint64_t{5},
      0.0,          -0.0,        kNaN,           kNaN,       1.5,         Time_t(3),
      "",           "a",         "ab",           "b",        int64_t{2},  2.0};
  // Two values are equivalent when neither is less; a strict weak order needs this relation to be
  // transitive, which the innermost loop checks.
  auto equivalent = [](const TableValue& x, const TableValue& y) {
    return !TableLess(x, y) && !TableLess(y, x);
  };
  // With 18 values, the innermost checks run 18 × 18 × 18 = 5832 times.
  for (const TableValue& a : values) {
    EXPECT_FALSE(TableLess(a, a)) << a.Text();
    for (const TableValue& b : values) {
      if (TableLess(a, b)) {
        EXPECT_FALSE(TableLess(b, a)) << a.Text() << " " << b.Text();
      }
      for (const TableValue& c : values) {
        if (TableLess(a, b) && TableLess(b, c)) {
          EXPECT_TRUE(TableLess(a, c)) << a.Text() << " " << b.Text() << " " << c.Text();
        }
        if (equivalent(a, b) && equivalent(b, c)) {
          EXPECT_TRUE(equivalent(a, c)) << a.Text() << " " << b.Text() << " " << c.Text();
        }
      }
    }
  }
}

TEST(TableValueTest, TextIsTheDefaultForm) {
  const std::pair<TableValue, String> cases[] = {
      {TableValue(), ""},
      {int32_t{-42}, "-42"},
      {uint64_t{18446744073709551615u}, "18446744073709551615"},
      {0.1, "0.1"},
      {2.0, "2"},
      {1e21, "1e+21"},
      {Time_t(1389000000), "1389000000"},
      {"卡密 text", "卡密 text"},
      {std::string("s"), "s"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.Text(), text);
}
}  // namespace
