#include "service/DeliveryText.h"

#include <string>

namespace {
const String kCardsPlaceholder = "{卡密内容}";
}  // namespace

String ReplacePlaceholders(const String& tpl, const std::vector<Placeholder>& placeholders) {
  String out;
  out.reserve(tpl.size());
  size_t at = 0;
  while (at < tpl.size()) {
    const Placeholder* found = nullptr;
    for (const Placeholder& p : placeholders) {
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
  if (it == tpl.end() || !it->second.Text()) return "";
  return *it->second.Text();
}

String CardText(const String& cardTpl, const ItemInfo& item) {
  return ReplacePlaceholders(
      cardTpl, {{"{数据1}", item.Data1}, {"{数据2}", item.Data2}, {"{数据3}", item.Data3}});
}

String CardTexts(const String& cardTpl, const std::vector<ItemInfo>& items) {
  String out;
  for (const ItemInfo& item : items) out += CardText(cardTpl, item);
  return out;
}

String GoodsHeader(const String& name) { return "【" + name + "】的发货信息："; }

String CardLineText(const String& name, const String& goodsTpl, const String& cardTexts) {
  const bool hasPlaceholder = goodsTpl.find(kCardsPlaceholder) != std::string::npos;
  const String body = hasPlaceholder
                          ? ReplacePlaceholders(goodsTpl, {{kCardsPlaceholder, cardTexts}})
                          : String(goodsTpl + cardTexts);
  return GoodsHeader(name) + body;
}

String FixedLineText(const String& name, const String& goodsTpl) {
  return GoodsHeader(name) + goodsTpl;
}

String OrderDeliveryText(const std::vector<String>& lineTexts) {
  if (lineTexts.empty()) return kIgnoredDelivery;
  String out;
  for (const String& line : lineTexts) out += line + "\r\n";
  return out;
}

String GoodsSummaryEntry(const String& name, int32_t num) {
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
