// Typed scans of column values into the caller's variables, the argument value kinds, and the
// UTC text of points in time.
#include "basekit/SqlScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/String.h"

namespace {

// One scan case: the source value, whether the conversion should succeed, and the integer expected
// when it does.
struct IntCase {
  SqlValue src;
  bool ok;
  int64_t want;
};

TEST(SqlScan, IntoInt64) {
  // Text must be a whole signed decimal that fits in 64 bits: an optional sign, then digits only,
  // with no blanks. Floats convert only when integral, so 3.0 succeeds and 1.5 fails. Booleans,
  // NULL and times fail. 9007199254740993 lies above 2^53, so its exact result shows this path
  // never passes through a double.
  const std::vector<IntCase> cases = {
      {int64_t{9007199254740993}, true, 9007199254740993},
      {int32_t{-7}, true, -7},
      {"42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {SqlBytes{'1', '2'}, true, 12},
      {3.0, true, 3},
      {1.5, false, 0},
      {"", false, 0},
      {"12abc", false, 0},
      {"+-1", false, 0},
      {" 1", false, 0},
      {"99999999999999999999", false, 0},
      {true, false, 0},
      {nullptr, false, 0},
      {SqlTime{}, false, 0},
  };
  for (const auto& c : cases) {
    // The -1 sentinel shows that a failed scan leaves the destination untouched.
    int64_t out = -1;
    SqlError err = SqlConvertAssign(c.src, &out);
    // An SqlError tests true when it holds an error, so !err means success.
    EXPECT_EQ(!err, c.ok) << err.Message();
    EXPECT_EQ(out, c.ok ? c.want : -1) << "kept unchanged on failure";
  }
}

// The range is checked against int32 limits after parsing, for int64 sources and for text alike.
TEST(SqlScan, IntoInt32ChecksRange) {
  const std::vector<IntCase> cases = {
      {int64_t{2147483647}, true, 2147483647},
      {int64_t{-2147483648LL}, true, -2147483648LL},
      {int64_t{2147483648LL}, false, 0},
      {"2147483648", false, 0},
      {"-12", true, -12},
  };
  for (const auto& c : cases) {
    int32_t out = -1;
    SqlError err = SqlConvertAssign(c.src, &out);
    EXPECT_EQ(!err, c.ok) << err.Message();
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    }
  }
  int32_t out = 0;
  // 1 << 40 is 1099511627776; the message names the source value and the target type.
  EXPECT_EQ(SqlConvertAssign(int64_t{1} << 40, &out).Message(),
            "converting 1099511627776 to int32: value out of range");
}

TEST(SqlScan, IntoText) {
  struct Case {
    SqlValue src;
    std::string want;
  };
  // Every non-NULL kind renders as text. Bytes and embedded NULs are copied, numbers are written
  // in decimal, booleans as true or false, and times as UTC with a T separator and a trimmed
  // fraction.
  const std::vector<Case> cases = {
      {"abc", "abc"},
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {int64_t{-5}, "-5"},
      {int32_t{255}, "255"},
      {2.5, "2.5"},
      {true, "true"},
      {SqlBytes{'h', 'i'}, "hi"},
      {SqlTime{1390458931, 500000000}, "2014-01-23T06:35:31.5Z"},
  };
  for (const auto& c : cases) {
    String out;  // the system's text type scans as a std::string
    ASSERT_FALSE(SqlConvertAssign(c.src, &out));
    EXPECT_EQ(out, c.want);
  }
  std::string out = "kept";
  // NULL cannot be scanned into text, and the destination keeps "kept".
  SqlError err = SqlConvertAssign(nullptr, &out);
  EXPECT_EQ(err.Message(), "converting NULL to text is unsupported");
  EXPECT_EQ(out, "kept");
}

TEST(SqlScan, IntoBool) {
  struct Case {
    SqlValue src;
    bool ok;
    bool want;
  };
  // From integers only 1 and 0 convert. Text converts in forms such as "true", "T", "0" or
  // "False", but not "yes". Floats and NULL are refused.
  const std::vector<Case> cases = {
      {true, true, true},        {false, true, false},       {int64_t{1}, true, true},
      {int64_t{0}, true, false}, {int64_t{2}, false, false}, {"true", true, true},
      {"T", true, true},         {"0", true, false},         {"False", true, false},
      {"yes", false, false},     {nullptr, false, false},    {1.0, false, false},
  };
  for (const auto& c : cases) {
    // out starts as the opposite of the expected value, so a successful scan is seen to write it.
    bool out = !c.want;
    SqlError err = SqlConvertAssign(c.src, &out);
    EXPECT_EQ(!err, c.ok) << err.Message();
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(SqlScan, IntoFloatBytesTimeAndValue) {
  double d = 0;
  EXPECT_FALSE(SqlConvertAssign(int64_t{3}, &d));
  EXPECT_EQ(d, 3.0);
  EXPECT_FALSE(SqlConvertAssign("1e-05", &d));
  EXPECT_EQ(d, 1e-05);
  // The whole text must parse as a number, so a trailing "x" makes the scan fail (a true
  // SqlError).
  EXPECT_TRUE(SqlConvertAssign("1.5x", &d));
  // NULL into a double fails, unlike NULL into bytes or into an SqlValue below.
  EXPECT_TRUE(SqlConvertAssign(nullptr, &d));

  SqlBytes bytes{1};
  // NULL into bytes succeeds and empties them, so the earlier content {1} is gone.
  EXPECT_FALSE(SqlConvertAssign(nullptr, &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(SqlConvertAssign("ab", &bytes));
  EXPECT_EQ(bytes, (SqlBytes{'a', 'b'}));

  SqlTime t;
  EXPECT_FALSE(SqlConvertAssign(SqlTime{5, 6}, &t));
  EXPECT_EQ(t, (SqlTime{5, 6}));
  // Text is not parsed into a time, even in a plain date form.
  EXPECT_TRUE(SqlConvertAssign("2014-01-23", &t));

  SqlValue v = 1;
  // NULL into an SqlValue succeeds and stores NULL over the earlier 1.
  EXPECT_FALSE(SqlConvertAssign(nullptr, &v));
  EXPECT_TRUE(v.IsNull());
}

TEST(SqlValue, ArgumentKinds) {
  using K = SqlValue::Kind;
  struct Case {
    SqlValue value;
    K kind;
  };
  // Floats of either width become Double, and C strings, String and std::string_view all give
  // Text.
  const std::vector<Case> cases = {
      {SqlValue(), K::Null},
      {nullptr, K::Null},
      {int32_t{1}, K::Int32},
      {uint8_t{255}, K::Int32},
      {int16_t{-1}, K::Int64},
      {uint32_t{4294967295u}, K::Int64},
      {int64_t{1}, K::Int64},
      {true, K::Bool},
      {1.5, K::Double},
      {1.5f, K::Double},
      {"t", K::Text},
      {String("t"), K::Text},
      {std::string_view("t"), K::Text},
      {SqlBytes{}, K::Bytes},
      {SqlTime{}, K::Time},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.GetKind(), c.kind);
  EXPECT_EQ(SqlValue(int16_t{-1}), SqlValue(int64_t{-1})) << "narrower integers sign-extend";
  // uint64_t cannot build an SqlValue at all, which is checked at compile time rather than at run
  // time.
  static_assert(!std::is_constructible_v<SqlValue, uint64_t>, "may not fit a signed 64-bit");
}

TEST(SqlTimeText, UtcWithTrimmedFraction) {
  struct Case {
    SqlTime t;
    char separator;
    const char* want;
  };
  // Trailing zeros are cut from the nanoseconds, so 500000000 gives ".5", 0 gives no fraction and
  // 1 keeps all nine digits. Negative seconds count back from 1970, and a default SqlTime prints
  // as the first day of year 1.
  const std::vector<Case> cases = {
      {{1390458931, 500000000}, ' ', "2014-01-23 06:35:31.5"},
      {{1390458931, 0}, ' ', "2014-01-23 06:35:31"},
      {{0, 1}, 'T', "1970-01-01T00:00:00.000000001"},
      {{-1, 0}, ' ', "1969-12-31 23:59:59"},
      {SqlTime{}, ' ', "0001-01-01 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(SqlTimeText(c.t, c.separator), c.want);
}

}  // namespace
