/*
 * Finds the characters without a GBK code in card data and templates, and builds the seller's
 * warnings from them. UncarriedCardChars and UncarriedTemplates collect the characters per text.
 * NamedChars formats them, UncarriedCharsIn and UncarriedCharsText label and join them, and
 * UncarriedCharsRefusal adds the closing advice.
 */
#include "service/MarketplaceChars.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "charsetkit/GBK.h"
#include "charsetkit/Utf8.h"

namespace {
// A warning names this many characters, then how many there are in all, so that the box of a
// pasted foreign card list stays on the screen.
constexpr size_t kCharsNamed = 8;
}  // namespace

void AddCharsOnce(std::vector<char32_t>& chars, const std::vector<char32_t>& more) {
  for (char32_t c : more) {
    // A linear search per character keeps the first occurrence and the original order.
    if (std::find(chars.begin(), chars.end(), c) == chars.end()) chars.push_back(c);
  }
}

String NamedChars(const std::vector<char32_t>& chars) {
  String named;
  for (size_t i = 0; i < chars.size() && i < kCharsNamed; ++i) {
    const char32_t c = chars[i];
    if (!named.empty()) named += "、";
    uint8_t utf8[4];
    // EncodeUtf8 fills utf8 and returns how many of its bytes the character takes.
    const String shown(std::string(reinterpret_cast<const char*>(utf8), EncodeUtf8(c, utf8)));
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    // A character that shows as nothing may still act on the line (U+202E turns the rest of
    // it around): only its code is shown.
    named += "「" + (shown.HoldsVisibleChar() ? shown : String()) + "」(" + code + ")";
  }
  // The count covers every character, the named ones included. For example, 40 characters name the
  // first 8, then "等共40个字符".
  if (chars.size() > kCharsNamed) named += "等共" + std::to_string(chars.size()) + "个字符";
  return named;
}

String UncarriedCharsIn(const String& what, const std::vector<char32_t>& chars) {
  if (chars.empty()) return "";
  return what + "中有淘宝无法接收的字符：" + NamedChars(chars);
}

String UncarriedCharsText(const std::vector<UncarriedChars>& found, const String& separator) {
  String text;
  for (const UncarriedChars& one : found) {
    // A text with no characters is skipped, so neither an empty label nor a stray separator
    // appears.
    if (one.Chars.empty()) continue;
    if (!text.empty()) text += separator;
    text += UncarriedCharsIn(one.What, one.Chars);
  }
  return text;
}

std::vector<char32_t> UncarriedCardChars(const ItemInfo& item) {
  std::vector<char32_t> chars;
  // A character that appears in several of the three fields is listed once, where it first
  // appears.
  for (const String* field : {&item.Data1, &item.Data2, &item.Data3}) {
    AddCharsOnce(chars, CharsWithoutGBKCode(*field));
  }
  return chars;
}

std::vector<UncarriedChars> UncarriedTemplates(int32_t type, const String& headerTpl,
                                               const String& cardTpl) {
  std::vector<UncarriedChars> found;
  if (std::vector<char32_t> chars = CharsWithoutGBKCode(headerTpl); !chars.empty()) {
    found.push_back({kHeaderTplName, std::move(chars)});
  }
  // Any type other than 1 leaves out the card template, even when it holds such characters.
  if (type != 1) return found;
  if (std::vector<char32_t> chars = CharsWithoutGBKCode(cardTpl); !chars.empty()) {
    found.push_back({kCardTplName, std::move(chars)});
  }
  return found;
}

String UncarriedCharsRefusal(const std::vector<UncarriedChars>& found) {
  const String named = UncarriedCharsText(found, "\n");
  // An empty list, or one whose entries all lack characters, gives "", which means there is
  // nothing to refuse.
  if (named.empty()) return "";
  return named + "\n\n" + kUncarriedCharsLost + "请删除或换成其它字符后再保存。";
}

String UncarriedCharsRefusal(const String& what, const std::vector<char32_t>& chars) {
  // Wraps a single text so that its warning matches the one for several texts.
  return UncarriedCharsRefusal(std::vector<UncarriedChars>{{what, chars}});
}
