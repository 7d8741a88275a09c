#include "app/shell/MarketplaceChars.h"

#include <cstdio>

#include "charsetkit/Utf8.h"

String NamedChars(const std::vector<char32_t>& chars) {
  String named;
  for (char32_t c : chars) {
    if (!named.empty()) named += "、";
    uint8_t utf8[4];
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    named += "「" + std::string(reinterpret_cast<const char*>(utf8), EncodeUtf8(c, utf8)) + "」(" +
             code + ")";
  }
  return named;
}

String UncarriedCharsRefusal(const String& what, const std::vector<char32_t>& chars) {
  if (chars.empty()) return "";
  return what + "中有淘宝无法接收的字符：" + NamedChars(chars) + "\n\n" + kUncarriedCharsLost +
         "请删除或换成其它字符后再保存。";
}
