// One cell of a widgetkit table and the order rows sort by, free of Qt so that it is tested as
// a table of cases. Every integer type is held as a signed or an unsigned 64-bit value, every
// floating-point type as double, every text as String; Time_t stays its own kind.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "basekit/String.h"
#include "basekit/Time.h"

class TableValue {
 public:
  // The kinds in the order they rank against each other: a value of an earlier kind sorts
  // before any value of a later kind (a cell of another type never makes the order undefined).
  using Variant = std::variant<std::monostate, int64_t, uint64_t, double, Time_t, String>;

  TableValue() = default;
  template <std::signed_integral T>
  TableValue(T v) : value_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  TableValue(T v) : value_(static_cast<uint64_t>(v)) {}
  template <std::floating_point T>
  TableValue(T v) : value_(static_cast<double>(v)) {}
  TableValue(Time_t v) : value_(v) {}
  TableValue(String v) : value_(std::move(v)) {}
  TableValue(const std::string& v) : value_(String(v)) {}
  TableValue(std::string_view v) : value_(String(v)) {}
  TableValue(const char* v) : value_(String(v)) {}

  const Variant& Get() const { return value_; }
  // The default text form: integers in decimal, texts unchanged, doubles in their shortest
  // exact form, an empty cell as "".
  String Text() const;

 private:
  Variant value_;
};

// A strict weak order over all values: first by kind (the variant's order), then within a kind
// numbers by value (NaN after every other double, all NaNs equal), texts byte-wise with a
// proper prefix first. For two values of the same kind it is the comparison the rows sort by.
bool TableLess(const TableValue& a, const TableValue& b);
