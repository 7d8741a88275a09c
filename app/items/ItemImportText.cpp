#include "app/items/ItemImportText.h"

String ItemImportRefusal(int32_t cgId, const String& separator, bool holdsCardLine) {
  if (cgId == 0) return "必须选择一个【所属分类】！";
  if (separator.empty()) return "必须填写一个分隔符！";
  if (!holdsCardLine) return "请填写您要导入的卡密（一行一条）！";
  return "";
}

bool IsCardLine(const String& line) { return !line.TrimSpace().empty(); }

bool HoldsCardText(const ItemInfo& item) {
  return IsCardLine(item.Data1) || IsCardLine(item.Data2) || IsCardLine(item.Data3);
}

ItemImportPlan PlanItemImport(int32_t cgId, const String& separator, const String& text) {
  ItemImportPlan plan;
  // Only a text of blanks and line breaks has no line with a card item in it.
  plan.Refusal = ItemImportRefusal(cgId, separator, IsCardLine(text));
  if (!plan.Refusal.empty()) return plan;
  const String lines = text.TrimSpace().MatchReplace("[\r\n]+", "\n");
  // Blank lines are skipped: a card item of blanks would reach a buyer as an empty delivery.
  for (const String& line : lines.Explode("\n")) {
    if (!IsCardLine(line)) continue;
    const StringArray fields = line.Explode(separator);
    ItemInfo item;
    item.CgId = cgId;
    item.Data1 = fields[0];
    if (fields.size() > 1) item.Data2 = fields[1];
    if (fields.size() > 2) item.Data3 = fields[2];
    // A line of separators and blanks alone would be sold as an empty delivery too.
    if (!HoldsCardText(item)) continue;
    plan.Items.push_back(std::move(item));
  }
  return plan;
}
