// The values that pass between the SQL layer and its drivers: statement arguments and the
// column values of a row (null, integers, booleans, floats, texts, bytes, points in time).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using SqlBytes = std::vector<uint8_t>;

// A point in time: seconds and nanoseconds since 1970-01-01 00:00:00 UTC. The default value is
// the zero time, 0001-01-01 00:00:00 UTC, which an unreadable time text reads as.
struct SqlTime {
  static constexpr int64_t kZeroSeconds = -62135596800;
  int64_t Seconds = kZeroSeconds;
  int32_t Nanos = 0;  // 0 to 999999999

  bool IsZero() const { return Seconds == kZeroSeconds && Nanos == 0; }
  bool operator==(const SqlTime&) const = default;
};

// The time in UTC as "YYYY-MM-DD hh:mm:ss" (separator between date and time) with a dot and
// the fraction of the second, trailing zeros dropped, when it is not 0.
std::string SqlTimeText(const SqlTime& t, char separator = ' ');

class SqlValue {
 public:
  // Int32 holds the fixed 32-bit integers and bytes (0 to 255); every other integer is Int64.
  using Variant =
      std::variant<std::monostate, int64_t, int32_t, bool, double, std::string, SqlBytes, SqlTime>;
  enum class Kind { Null, Int64, Int32, Bool, Double, Text, Bytes, Time };

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  template <std::integral T>
  requires(!(std::unsigned_integral<T> && sizeof(T) == 8))  // would not fit a signed 64-bit
      SqlValue(T v) {
    if constexpr (std::same_as<T, bool>) {
      v_ = v;
    } else if constexpr (std::same_as<T, int32_t> || std::same_as<T, uint8_t>) {
      v_ = static_cast<int32_t>(v);
    } else {
      v_ = static_cast<int64_t>(v);
    }
  }
  SqlValue(double v) : v_(v) {}
  SqlValue(float v) : v_(static_cast<double>(v)) {}
  SqlValue(const char* v) : v_(std::string(v)) {}
  SqlValue(std::string_view v) : v_(std::string(v)) {}
  SqlValue(std::string v) : v_(std::move(v)) {}
  SqlValue(SqlBytes v) : v_(std::move(v)) {}
  SqlValue(SqlTime v) : v_(v) {}

  Kind GetKind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return GetKind() == Kind::Null; }
  const Variant& Get() const { return v_; }
  bool operator==(const SqlValue&) const = default;

 private:
  Variant v_;
};

using SqlArgs = std::vector<SqlValue>;

// What a statement did: the last inserted row id and the number of changed rows.
struct SqlResult {
  int64_t LastInsertId = 0;
  int64_t RowsAffected = 0;
};
