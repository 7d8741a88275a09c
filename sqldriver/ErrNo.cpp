/*
 * Gives ErrNo its engine message and builds the table of primary codes once.
 */
#include "sqldriver/ErrNo.h"

#include <utility>

#include <sqlite3.h>

namespace {
static_assert(SQLITE_ERROR == 1 && SQLITE_WARNING == 28);

template <size_t... I>
std::array<ErrNo, sizeof...(I)> MakeErrNos(std::index_sequence<I...>) {
  return {ErrNo(static_cast<int32_t>(I) + 1)...};
}
}  // namespace

std::string ErrNo::Error() const { return sqlite3_errstr(code_); }

const std::array<ErrNo, 28>& SqliteErrNos() {
  static const std::array<ErrNo, 28> values = MakeErrNos(std::make_index_sequence<28>());
  return values;
}
