// The characters of the delivery texts that the marketplace cannot carry, found by where they
// come from and named for the seller: its forms take GBK, and a character without a GBK code
// would reach the buyer as a substitute byte while the program shows it intact. The windows
// refuse such text where the seller enters it (card items, imports, templates, fixed texts)
// and mark what is stored so; the delivery refuses an order whose text holds it. Qt-free; the
// check itself is CharsWithoutGBKCode (charsetkit/GBK.h).
#pragma once

#include <cstdint>
#include <vector>

#include "basekit/String.h"
#include "store/Item.h"

// The labels of the two templates in the template editor, as every warning names them: the
// delivery template (a fixed-text category's fixed text) and the card template.
inline const String kHeaderTplName = "发货内容";
inline const String kCardTplName = "卡密内容";

// Characters of one text the marketplace cannot carry, and what the seller calls that text.
struct UncarriedChars {
  String What;
  std::vector<char32_t> Chars;

  bool operator==(const UncarriedChars&) const = default;
};

// The characters for a warning, each as 「c」(U+XXXX) (the code shows even a character that
// the font draws as a box), one that shows as nothing (white space, format and other
// default-ignorable characters, such as U+200B or U+202E) as 「」(U+XXXX) alone, joined by
// "、"; the box may wrap the list between two of them. A long list names the first 8, then
// the count: "…、「c」(U+XXXX)等共40个字符".
String NamedChars(const std::vector<char32_t>& chars);

// "<what>中有淘宝无法接收的字符：" and the named characters; "" when there are none.
String UncarriedCharsIn(const String& what, const std::vector<char32_t>& chars);
// Every text that holds such characters, one UncarriedCharsIn after another, joined by the
// separator; the texts without any are left out.
String UncarriedCharsText(const std::vector<UncarriedChars>& found, const String& separator);

// Adds the characters of `more` that `chars` lacks, in their order.
void AddCharsOnce(std::vector<char32_t>& chars, const std::vector<char32_t>& more);

// The characters in a card item's three data fields, each once, in field order.
std::vector<char32_t> UncarriedCardChars(const ItemInfo& item);

// The category's templates that hold such characters, both looked at at once: the delivery
// template always, the card template only for a card-item category (Type 1), since a
// fixed-text category delivers none. Empty when the marketplace can carry both.
std::vector<UncarriedChars> UncarriedTemplates(int32_t type, const String& headerTpl,
                                               const String& cardTpl);

// The warning where the seller enters the text: the characters of every text named, what
// becomes of them, and what to do; "" when there are none.
String UncarriedCharsRefusal(const std::vector<UncarriedChars>& found);
String UncarriedCharsRefusal(const String& what, const std::vector<char32_t>& chars);

// The sentence of every such warning that says what becomes of those characters.
inline constexpr const char* kUncarriedCharsLost = "淘宝的发货单不能传送这些字符，含有它们的订单会发货失败。";
