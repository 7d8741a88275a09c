/*
 * Rate-limits log lines by kind: a map keyed by kind holds when each kind was last written and how
 * many of it were dropped since, guarded by one critical section so any thread may call. The line
 * is chosen under the lock and written after it is released.
 */
#include "Log.h"

#include <windows.h>

#include <cstdint>
#include <map>

namespace {
constexpr ULONGLONG kRefusalIntervalMs = 60 * 1000;

struct Refusals {
  CRITICAL_SECTION Lock;
  // Per kind: when it was last written, and how many of it were left out since.
  std::map<std::string, std::pair<std::uint64_t, unsigned long>> Seen;
  Refusals() { InitializeCriticalSection(&Lock); }
};

Refusals& TheRefusals() {
  static Refusals refusals;
  return refusals;
}
}  // namespace

void LogLimited(const std::string& kind, const std::string& line) {
  Refusals& refusals = TheRefusals();
  ULONGLONG now = GetTickCount64();
  std::string written;
  EnterCriticalSection(&refusals.Lock);
  auto [entry, first] = refusals.Seen.try_emplace(kind, now, 0);
  auto& [last, leftOut] = entry->second;
  if (first) {
    written = line;
  } else if (now - last >= kRefusalIntervalMs) {
    written = line;
    if (leftOut) written += " (and " + std::to_string(leftOut) + " more like it since then)";
    last = now;
    leftOut = 0;
  } else {
    ++leftOut;
  }
  LeaveCriticalSection(&refusals.Lock);
  if (!written.empty()) Log(written);
}
