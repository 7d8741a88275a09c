/*
 * Builds the texts of one delivery as plain string functions with no state. Goods lines are the
 * header plus the message template, with the card texts either placed at "{卡密内容}" or appended
 * after it; each card text comes from the card template with the three data fields put in.
 * UncarriedLineChars checks the same sources that the line text is built from, using
 * CardFieldsUsed, so a data field the template never shows cannot refuse an order.
 */
#include "service/DeliveryText.h"

#include <string>

#include "charsetkit/GBK.h"

namespace {
const String kCardsPlaceholder = "{卡密内容}";
const String kData1 = "{数据1}";
const String kData2 = "{数据2}";
const String kData3 = "{数据3}";
// What every refusal for such characters says of them.
const String kNotCarried = "淘宝的发货单不能传送这些字符";
}  // namespace

String ReplacePlaceholders(const String& tpl, const std::vector<Placeholder>& placeholders) {
  String out;
  out.reserve(tpl.size());
  size_t at = 0;
  // Works byte by byte on the UTF-8 text. Example: template "a{数据1}b" with x$ for "{数据1}" copies
  // "a", matches at byte 1, appends "x$", skips the 9 bytes of the placeholder, then copies "b",
  // giving "ax$b".
  while (at < tpl.size()) {
    const Placeholder* found = nullptr;
    for (const Placeholder& p : placeholders) {
      // An empty placeholder is passed over; matching it would add its text without advancing at,
      // and the loop would never end. Near the end of the template, compare shortens the compared
      // range, so a partial placeholder does not match.
      if (!p.first.empty() && tpl.compare(at, p.first.size(), p.first) == 0) {
        found = &p;
        break;
      }
    }
    if (found) {
      out += found->second;
      at += found->first.size();
    } else {
      out += tpl[at++];
    }
  }
  return out;
}

String TemplateText(const JsonMap& tpl, const String& key) {
  auto it = tpl.find(key);
  // A missing key and a member that is not a text both give "".
  if (it == tpl.end() || !it->second.Text()) return "";
  return *it->second.Text();
}

String CardText(const String& cardTpl, const ItemInfo& item) {
  return ReplacePlaceholders(cardTpl,
                             {{kData1, item.Data1}, {kData2, item.Data2}, {kData3, item.Data3}});
}

ItemInfo CardFieldsUsed(const String& cardTpl, const ItemInfo& item) {
  ItemInfo used = item;
  for (auto [placeholder, field] : {std::pair{&kData1, &used.Data1}, std::pair{&kData2, &used.Data2},
                                    std::pair{&kData3, &used.Data3}}) {
    // Each pair holds pointers into used, so clearing through field empties the copy; item itself
    // is left untouched.
    if (cardTpl.find(*placeholder) == std::string::npos) field->clear();
  }
  return used;
}

String CardTexts(const String& cardTpl, const std::vector<ItemInfo>& items) {
  String out;
  for (const ItemInfo& item : items) out += CardText(cardTpl, item);
  return out;
}

String GoodsHeader(const String& name) { return "【" + name + "】的发货信息："; }

String CardLineText(const String& name, const String& goodsTpl, const String& cardTexts) {
  // Example: template "取货：" has no placeholder, so the body is "取货：" followed directly by the card
  // texts.
  const bool hasPlaceholder = goodsTpl.find(kCardsPlaceholder) != std::string::npos;
  const String body = hasPlaceholder
                          ? ReplacePlaceholders(goodsTpl, {{kCardsPlaceholder, cardTexts}})
                          : String(goodsTpl + cardTexts);
  return GoodsHeader(name) + body;
}

String FixedLineText(const String& name, const String& goodsTpl) {
  return GoodsHeader(name) + goodsTpl;
}

std::vector<UncarriedChars> UncarriedLineChars(const String& goodsName, int32_t type,
                                               const String& goodsTpl, const String& cardTpl,
                                               const std::vector<ItemInfo>& items) {
  std::vector<UncarriedChars> found;
  if (std::vector<char32_t> chars = CharsWithoutGBKCode(goodsName); !chars.empty()) {
    found.push_back({kGoodsNameName, std::move(chars)});
  }
  for (UncarriedChars& tpl : UncarriedTemplates(type, goodsTpl, cardTpl)) {
    found.push_back(std::move(tpl));
  }
  std::vector<char32_t> cards;
  for (const ItemInfo& item : items) {
    // Only the fields the card template shows are checked for each item, and the characters are
    // gathered into one list for all items.
    AddCharsOnce(cards, UncarriedCardChars(CardFieldsUsed(cardTpl, item)));
  }
  // The card source is named only when some used field holds such a character.
  if (!cards.empty()) found.push_back({kStockCardsName, std::move(cards)});
  return found;
}

String UncarriedLineReason(const String& category, const std::vector<UncarriedChars>& found) {
  return "发货失败：分类【" + category + "】的" + UncarriedCharsText(found, "；") + "；" +
         kNotCarried + "，请修改后将订单重置为待处理";
}

String UncarriedTextReason(const std::vector<char32_t>& chars) {
  return "发货失败：" + UncarriedCharsIn("发货信息", chars) + "；" + kNotCarried;
}

String OrderDeliveryText(const std::vector<String>& lineTexts) {
  // With no delivered line, the text is kIgnoredDelivery rather than an empty string.
  if (lineTexts.empty()) return kIgnoredDelivery;
  String out;
  // The last line also ends with "\r\n".
  for (const String& line : lineTexts) out += line + "\r\n";
  return out;
}

String GoodsSummaryEntry(const String& name, int32_t num) {
  // The trailing blank separates entries when a caller joins several into one summary.
  return name + "×" + std::to_string(num) + " ";
}

String ShortageNotice(const String& name, int64_t found, int32_t needed) {
  return "商品：" + name + "库存不足，现有" + std::to_string(found) + "件，需要 " +
         std::to_string(needed) + "件";
}

String SuccessNotice(const String& orderId, const String& goodsSummary) {
  return "订单：" + orderId + "发货成功，含商品：" + goodsSummary;
}

String ClosedInFlightText(int64_t gone, int64_t withdrawn) {
  return "淘宝上交易已关闭，关闭前卡密已提交发货；买家消息已发出、放弃或正在发送" + std::to_string(gone) +
         "条，未发出的" + std::to_string(withdrawn) + "条已撤回";
}

String FailureNotice(const String& orderId, const String& reason, const String& goodsSummary) {
  return "订单：" + orderId + "发货失败，原因：" + reason + "含商品：" + goodsSummary;
}
