/*
 * Parses the built-in version text into a number, ending the process when it is not one, and
 * formats numbers for display.
 */
#include "app/upgrade/UpgradeVersion.h"

#include <charconv>
#include <cstdio>

#include "app/upgrade/UpgradeBuild.h"
#include "basekit/Log.h"

std::optional<int32_t> ParseVersion(const String& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts '-' for a signed type, so a sign is refused explicitly; empty text,
  // trailing characters or overflow also give nullopt.
  if (text.empty() || text[0] == '-' || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

int32_t BuiltInVersion() {
  std::optional<int32_t> version = ParseVersion(BuiltInVersionText());
  if (!version) LogFatal("VER信息错误，无法转为数字型");
  return *version;
}

String FormatVersion(int32_t v) {
  char text[48];
  // For 2006 this gives 2, 2006/100 - 20 = 0 and 6, so "v2.0.6"; for 1234 it gives "v1.2.34".
  std::snprintf(text, sizeof text, "v%d.%d.%d", v / 1000, v / 100 - (v / 1000) * 10, v % 100);
  return text;
}

String GetVerString() { return FormatVersion(BuiltInVersion()); }
