// The texts of one order's delivery, as functions of their inputs: the goods line texts built
// from the category's templates and card items, the order's delivery text, and the seller's
// notices. Placeholders are replaced literally, so "$" and "\" in card data reach the buyer
// unchanged, and text inserted for one placeholder is never scanned for another.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "basekit/Json.h"
#include "basekit/String.h"
#include "service/MarketplaceChars.h"
#include "store/Item.h"

// A placeholder and the text that stands in for it.
using Placeholder = std::pair<String, String>;

// One left-to-right pass over the template: wherever one of the placeholders begins (the
// first of the list wins), it is replaced by its text; the rest is copied.
String ReplacePlaceholders(const String& tpl, const std::vector<Placeholder>& placeholders);

// A text member of a template object; "" when it is missing or not a text.
String TemplateText(const JsonMap& tpl, const String& key);

// One card item's text: the card template with "{数据1}", "{数据2}" and "{数据3}" standing
// for the item's Data1, Data2 and Data3.
String CardText(const String& cardTpl, const ItemInfo& item);
// The item with only the data fields that the card template puts into its text; the others
// are emptied.
ItemInfo CardFieldsUsed(const String& cardTpl, const ItemInfo& item);
// The card texts of a goods line: each item's text, nothing between two.
String CardTexts(const String& cardTpl, const std::vector<ItemInfo>& items);

// "【" + name + "】的发货信息：", the head of every goods line's text.
String GoodsHeader(const String& name);
// A card-item line: the header, then the message template with every "{卡密内容}" standing
// for the card texts, or followed by them when it has no such placeholder.
String CardLineText(const String& name, const String& goodsTpl, const String& cardTexts);
// A fixed-text line: the header followed by the message template.
String FixedLineText(const String& name, const String& goodsTpl);

// What the seller calls the goods name and the card items taken when a line's text holds
// characters the marketplace cannot carry.
inline const String kGoodsNameName = "商品名称";
inline const String kStockCardsName = "库存卡密";
// Where a goods line's text would hold characters the marketplace cannot carry, each source
// once: the goods name (the header), the category's templates, both at once (UncarriedTemplates
// with its Type), and the data fields of the card items that the card template uses. Empty
// when the line can go as composed.
std::vector<UncarriedChars> UncarriedLineChars(const String& goodsName, int32_t type,
                                               const String& goodsTpl, const String& cardTpl,
                                               const std::vector<ItemInfo>& items);
// The reason of an order refused for them: the category and every source, named.
String UncarriedLineReason(const String& category, const std::vector<UncarriedChars>& found);
// The reason of a delivery text refused where it leaves for the marketplace, its characters
// named.
String UncarriedTextReason(const std::vector<char32_t>& chars);

// The order's delivery text: every delivered line's text followed by "\r\n"; "忽略" when no
// line was delivered.
String OrderDeliveryText(const std::vector<String>& lineTexts);
inline const String kIgnoredDelivery = "忽略";

// One goods line in the seller's notices: name + "×" + count + " ".
String GoodsSummaryEntry(const String& name, int32_t num);

String ShortageNotice(const String& name, int64_t found, int32_t needed);
String SuccessNotice(const String& orderId, const String& goodsSummary);
String FailureNotice(const String& orderId, const String& reason, const String& goodsSummary);
// The reason of an order that the marketplace closed while it was in flight: its cards went
// out before the close; of its buyer messages so many had left the queue or were being sent,
// the rest were withdrawn unsent.
String ClosedInFlightText(int64_t gone, int64_t withdrawn);
