/*
 * Turns cell values into text and orders them by visiting the variant. Text picks one lambda per
 * kind. TableLess first compares the variant's alternative index and then, for two values of the
 * same kind, applies that kind's comparison.
 */
#include "widgetkit/TableValue.h"

#include <charconv>
#include <cmath>

#include "basekit/Overload.h"

String TableValue::Text() const {
  return std::visit(Overload{
                        [](std::monostate) { return String(); },
                        [](int64_t v) { return String(std::to_string(v)); },
                        [](uint64_t v) { return String(std::to_string(v)); },
                        [](double v) {
                          // 32 characters are more than the shortest round-trip form of any double
                          // needs.
                          char text[32];
                          // Without a format, std::to_chars writes the shortest form that reads
                          // back exactly, for example 0.1 as "0.1". It writes no terminating null,
                          // so the String is built from the range.
                          const auto end = std::to_chars(text, text + sizeof text, v).ptr;
                          return String(text, end);
                        },
                        [](Time_t v) { return v.ToString(); },
                        [](const String& v) { return v; },
                    },
                    value_);
}

bool TableLess(const TableValue& a, const TableValue& b) {
  const TableValue::Variant& x = a.Get();
  const TableValue::Variant& y = b.Get();
  // For example, an int64_t 5 sorts before the String "1", because alternative 1 comes before
  // alternative 5.
  if (x.index() != y.index()) return x.index() < y.index();
  return std::visit(
      Overload{
          [](std::monostate, std::monostate) { return false; },
          [](double p, double q) {
            // NaN ranks after every number; two NaNs are equal.
            if (std::isnan(p) || std::isnan(q)) return !std::isnan(p) && std::isnan(q);
            // Comparing NaN with < would give false both ways and break the strict weak order the
            // stable sorts rely on.
            return p < q;
          },
          [](const String& p, const String& q) {
            // For example, "ab" sorts before "abc" and before "b".
            return std::string_view(p) < std::string_view(q);
          },
          []<class T>(const T& p, const T& q) { return p < q; },
          [](const auto&, const auto&) { return false; },  // different kinds: ruled out above
      },
      x, y);
}
