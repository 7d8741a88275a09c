/*
 * Converts one column value into a typed destination for Scan: SqlConvertAssign picks a branch by
 * the destination's type, and each Assign helper switches on the value's kind. Numbers, text and
 * bytes convert between each other by turning the value into text and parsing the whole of it. On
 * failure the destination keeps its old value, and the error names both kinds or the text that did
 * not parse.
 */
#include "basekit/SqlScan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "basekit/Overload.h"

namespace {
// The variant's index picks the name, so this list follows the variant's alternatives in order.
std::string KindName(const SqlValue& v) {
  static const char* const names[] = {"NULL",  "int64", "int32", "bool",
                                      "float", "text",  "bytes", "time"};
  return names[v.Get().index()];
}

SqlError Unsupported(const SqlValue& src, const char* to) {
  return SqlError("converting " + KindName(src) + " to " + to + " is unsupported");
}

// The value as a text, as the text and number conversions read it.
std::string AsText(const SqlValue& src) {
  return std::visit(Overload{[](std::monostate) { return std::string(); },
                             [](int64_t v) { return std::to_string(v); },
                             [](int32_t v) { return std::to_string(v); },
                             [](bool v) { return std::string(v ? "true" : "false"); },
                             [](double v) {
                               // to_chars with no format gives the shortest text that reads back
                               // to the same double, e.g. 3.0 as "3" and 0.1 as "0.1"; 32 bytes
                               // hold any such form.
                               char buf[32];
                               auto r = std::to_chars(buf, buf + sizeof buf, v);
                               return std::string(buf, r.ptr);
                             },
                             [](const std::string& v) { return v; },
                             [](const SqlBytes& v) { return std::string(v.begin(), v.end()); },
                             [](const SqlTime& v) { return SqlTimeText(v, 'T') + "Z"; }},
                    src.Get());
}

// A decimal integer with an optional sign, the whole text.
template <typename Int>
SqlError ParseInt(const std::string& text, Int& out, const char* to) {
  // A leading '+' is stripped here because from_chars accepts only '-'; "+-5" is then refused
  // below as a doubled sign.
  std::string_view digits = text;
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  Int value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || (plus && digits.front() == '-') || ec == std::errc::invalid_argument ||
      end != digits.data() + digits.size()) {
    return SqlError("converting \"" + text + "\" to " + to + ": invalid syntax");
  }
  // from_chars still consumes every digit of a too-large number, so the end check above passes and
  // this case is reached, e.g. "3000000000" to int32.
  if (ec == std::errc::result_out_of_range) {
    return SqlError("converting \"" + text + "\" to " + to + ": value out of range");
  }
  out = value;
  return {};
}

template <typename Int>
SqlError AssignInt(const SqlValue& src, Int& out, const char* to) {
  switch (src.GetKind()) {
    case SqlValue::Kind::Int64:
    case SqlValue::Kind::Int32: {
      // Both integer widths widen to int64 before the range check, e.g. 3000000000 fails for int32
      // but fits int64.
      int64_t v = src.GetKind() == SqlValue::Kind::Int64 ? std::get<int64_t>(src.Get())
                                                         : std::get<int32_t>(src.Get());
      if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) {
        return SqlError("converting " + std::to_string(v) + " to " + to + ": value out of range");
      }
      out = static_cast<Int>(v);
      return {};
    }
    // A double is read through its text, so 3.0 becomes "3" and converts, while 3.5 gives "3.5"
    // and fails as invalid syntax.
    case SqlValue::Kind::Double:
    case SqlValue::Kind::Text:
    case SqlValue::Kind::Bytes:
      return ParseInt(AsText(src), out, to);
    // Any other kind is refused with Unsupported.
    default:
      return Unsupported(src, to);
  }
}

SqlError AssignDouble(const SqlValue& src, double& out) {
  switch (src.GetKind()) {
    case SqlValue::Kind::Double:
      out = std::get<double>(src.Get());
      return {};
    case SqlValue::Kind::Int64:
      out = static_cast<double>(std::get<int64_t>(src.Get()));
      return {};
    case SqlValue::Kind::Int32:
      out = std::get<int32_t>(src.Get());
      return {};
    // The text must be a number in full, with no leading '+' or spaces, e.g. "1e3" gives 1000 and
    // "1e3 " fails.
    case SqlValue::Kind::Text:
    case SqlValue::Kind::Bytes: {
      const std::string text = AsText(src);
      double value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return SqlError("converting \"" + text + "\" to float: invalid syntax");
      }
      out = value;
      return {};
    }
    default:
      return Unsupported(src, "float");
  }
}

SqlError AssignBool(const SqlValue& src, bool& out) {
  switch (src.GetKind()) {
    case SqlValue::Kind::Bool:
      out = std::get<bool>(src.Get());
      return {};
    case SqlValue::Kind::Int64:
    case SqlValue::Kind::Int32: {
      int64_t v = 0;
      // The target is int64, so this conversion cannot go out of range and its error is not
      // checked.
      AssignInt(src, v, "bool");
      // Only 0 and 1 map to a bool; 2 fails as an invalid value.
      if (v != 0 && v != 1) {
        return SqlError("converting " + std::to_string(v) + " to bool: invalid value");
      }
      out = v == 1;
      return {};
    }
    case SqlValue::Kind::Text:
    case SqlValue::Kind::Bytes: {
      const std::string text = AsText(src);
      // Only these exact spellings count; "yes" or " true" fail as invalid syntax.
      for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) {
        if (text == t) {
          out = true;
          return SqlError();
        }
      }
      for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) {
        if (text == f) {
          out = false;
          return SqlError();
        }
      }
      return SqlError("converting \"" + text + "\" to bool: invalid syntax");
    }
    // A double is not among the cases, so 1.0 to bool is unsupported.
    default:
      return Unsupported(src, "bool");
  }
}
}  // namespace

SqlError SqlConvertAssign(const SqlValue& src, const SqlDest& dest) {
  return std::visit(Overload{
                        [&](int64_t* out) { return AssignInt(src, *out, "int64"); },
                        [&](int32_t* out) { return AssignInt(src, *out, "int32"); },
                        [&](bool* out) { return AssignBool(src, *out); },
                        [&](double* out) { return AssignDouble(src, *out); },
                        [&](std::string* out) {
                          // NULL has no text, so scanning it into a string fails; any other kind
                          // is stored as AsText renders it, e.g. true as "true".
                          if (src.IsNull()) return Unsupported(src, "text");
                          *out = AsText(src);
                          return SqlError();
                        },
                        [&](SqlBytes* out) {
                          const std::string text = AsText(src);  // NULL gives no bytes
                          // Bytes accept every kind, so this branch never fails.
                          out->assign(text.begin(), text.end());
                          return SqlError();
                        },
                        [&](SqlTime* out) {
                          // A time comes only from a time value; text holding a date is refused.
                          if (src.GetKind() != SqlValue::Kind::Time)
                            return Unsupported(src, "time");
                          *out = std::get<SqlTime>(src.Get());
                          return SqlError();
                        },
                        [&](SqlValue* out) {
                          *out = src;
                          return SqlError();
                        },
                    },
                    dest);
}
