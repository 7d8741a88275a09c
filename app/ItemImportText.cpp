#include "app/ItemImportText.h"

ItemImportPlan PlanItemImport(int32_t cgId, const String& separator, const String& text) {
  ItemImportPlan plan;
  if (cgId == 0) {
    plan.Refusal = "必须选择一个【所属分类】！";
    return plan;
  }
  if (separator.empty()) {
    plan.Refusal = "必须填写一个分隔符！";
    return plan;
  }
  const String lines = text.TrimSpace().MatchReplace("[\r\n]+", "\n");
  // Blank lines are skipped: a card item of blanks would reach a buyer as an empty delivery.
  for (const String& line : lines.Explode("\n")) {
    if (line.TrimSpace().empty()) continue;
    const StringArray fields = line.Explode(separator);
    ItemInfo item;
    item.CgId = cgId;
    item.Data1 = fields[0];
    if (fields.size() > 1) item.Data2 = fields[1];
    if (fields.size() > 2) item.Data3 = fields[2];
    plan.Items.push_back(std::move(item));
  }
  if (plan.Items.empty()) plan.Refusal = "请填写您要导入的卡密（一行一条）！";
  return plan;
}
