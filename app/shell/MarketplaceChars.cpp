#include "app/shell/MarketplaceChars.h"

#include <cstdio>
#include <string>

#include "charsetkit/Utf8.h"

namespace {
// A warning names this many characters, then how many there are in all, so that the box of a
// pasted foreign card list stays on the screen.
constexpr size_t kCharsNamed = 8;
}  // namespace

String NamedChars(const std::vector<char32_t>& chars) {
  String named;
  for (size_t i = 0; i < chars.size() && i < kCharsNamed; ++i) {
    const char32_t c = chars[i];
    if (!named.empty()) named += "、";
    uint8_t utf8[4];
    const String shown(std::string(reinterpret_cast<const char*>(utf8), EncodeUtf8(c, utf8)));
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    // A character that shows as nothing may still act on the line (U+202E turns the rest of
    // it around): only its code is shown.
    named += "「" + (shown.HoldsVisibleChar() ? shown : String()) + "」(" + code + ")";
  }
  if (chars.size() > kCharsNamed) named += "等共" + std::to_string(chars.size()) + "个字符";
  return named;
}

String UncarriedCharsRefusal(const String& what, const std::vector<char32_t>& chars) {
  if (chars.empty()) return "";
  return what + "中有淘宝无法接收的字符：" + NamedChars(chars) + "\n\n" + kUncarriedCharsLost +
         "请删除或换成其它字符后再保存。";
}
