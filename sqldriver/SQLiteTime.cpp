/*
 * Parses the date-time text of time columns by trying fixed forms in order. ParseForm reads each
 * form from the start with exact digit counts. It then converts the fields to seconds since the
 * epoch plus nanoseconds, taking the text as UTC.
 */
#include "sqldriver/SQLiteTime.h"

#include <chrono>
#include <optional>

namespace {
// Reads exactly n digits at pos.
std::optional<int> Digits(std::string_view text, size_t& pos, size_t n) {
  // Too few characters left fails the read; a shorter number is never taken.
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return value;
}

bool Literal(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

struct Form {
  char separator;  // between date and time; 0 for the date alone
  bool seconds;
  bool fraction;
};

std::optional<SqlTime> ParseForm(std::string_view text, const Form& form) {
  using namespace std::chrono;
  size_t pos = 0;
  auto y = Digits(text, pos, 4);
  if (!y || !Literal(text, pos, '-')) return std::nullopt;
  auto mo = Digits(text, pos, 2);
  if (!mo || !Literal(text, pos, '-')) return std::nullopt;
  auto d = Digits(text, pos, 2);
  if (!d) return std::nullopt;
  int h = 0, mi = 0, s = 0, nanos = 0;
  if (form.separator) {
    if (!Literal(text, pos, form.separator)) return std::nullopt;
    auto hh = Digits(text, pos, 2);
    if (!hh || !Literal(text, pos, ':')) return std::nullopt;
    auto mm = Digits(text, pos, 2);
    if (!mm) return std::nullopt;
    h = *hh;
    mi = *mm;
    if (form.seconds) {
      if (!Literal(text, pos, ':')) return std::nullopt;
      auto ss = Digits(text, pos, 2);
      if (!ss) return std::nullopt;
      s = *ss;
    }
    // The fraction is optional even where the form allows it. At most nine digits are read, and a
    // tenth digit stops the loop and then fails the end-of-text check.
    if (form.fraction && pos < text.size() && text[pos] == '.') {
      ++pos;
      int digits = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 9) {
        nanos = nanos * 10 + (text[pos++] - '0');
        ++digits;
      }
      if (digits == 0) return std::nullopt;
      // Scaling to nanoseconds: ".5" reads 5 and then gains eight more factors of ten, giving
      // 500000000.
      for (; digits < 9; ++digits) nanos *= 10;
    }
  }
  // The whole text must be used. The day's range is checked below by year_month_day, so a 30th of
  // February fails there.
  if (pos != text.size() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const year_month_day date{year{*y}, month{unsigned(*mo)}, day{unsigned(*d)}};
  if (!date.ok()) return std::nullopt;
  // The epoch's own day at 00:01:05 gives 60 + 5 = 65 seconds; each later day adds 86400.
  const int64_t seconds = duration_cast<std::chrono::seconds>(sys_days(date).time_since_epoch() +
                                                              hours(h) + minutes(mi))
                              .count() +
                          s;
  return SqlTime{seconds, nanos};
}
}  // namespace

SqlTime ParseSqliteTime(std::string_view text) {
  static constexpr Form forms[] = {{' ', true, true},  {'T', true, true},   {' ', true, false},
                                   {'T', true, false}, {' ', false, false}, {'T', false, false},
                                   {0, false, false}};
  for (const Form& form : forms) {
    if (auto t = ParseForm(text, form)) return *t;
  }
  // A text that fits no form, the empty one included, gives the default SqlTime.
  return SqlTime{};
}
