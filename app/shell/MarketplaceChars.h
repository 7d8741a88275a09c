// The warnings for what the seller enters into the delivery texts (card items, imports,
// templates, fixed texts) when the marketplace cannot carry it: its forms take GBK, and a
// character without a GBK code would reach the buyer as a substitute byte while the program
// shows it intact. Qt-free; the check itself is CharsWithoutGBKCode (charsetkit/GBK.h).
#pragma once

#include <vector>

#include "basekit/String.h"

// The characters for a warning, each as 「c」(U+XXXX) (the code shows even a character that
// the font draws as a box), one that shows as nothing (white space, format and other
// default-ignorable characters, such as U+200B or U+202E) as 「」(U+XXXX) alone, joined by
// "、"; the box may wrap the list between two of them. A long list names the first 8, then
// the count: "…、「c」(U+XXXX)等共40个字符".
String NamedChars(const std::vector<char32_t>& chars);

// The warning for the characters of the text named `what` (as its label reads) that the
// marketplace cannot carry; "" when there are none.
String UncarriedCharsRefusal(const String& what, const std::vector<char32_t>& chars);

// The sentence of every such warning that says what becomes of those characters.
inline constexpr const char* kUncarriedCharsLost = "淘宝的发货单不能传送这些字符，发货时它们会丢失。";
