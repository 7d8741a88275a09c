#include "app/items/ItemImportText.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "service/MarketplaceChars.h"

namespace {
// A long list names this many lines, then how many there are in all.
constexpr size_t kLinesNamed = 10;
// A refused line takes several lines of its box (its characters, named): the box names this
// many, so that it stays on an 800x600 screen.
constexpr size_t kUncarriedLinesNamed = 5;

// "第2、5、9行", or the first lines and the count: "第1、2、…、10行等共35行".
String LineNumbers(const std::vector<size_t>& lines) {
  String named = "第";
  for (size_t i = 0; i < lines.size() && i < kLinesNamed; ++i) {
    if (i > 0) named += "、";
    named += std::to_string(lines[i]);
  }
  named += "行";
  if (lines.size() > kLinesNamed) named += "等共" + std::to_string(lines.size()) + "行";
  return named;
}

String UncarriedLinesRefusal(const std::vector<UncarriedLine>& lines) {
  String text = "以下卡密中有淘宝无法接收的字符：";
  for (size_t i = 0; i < lines.size() && i < kUncarriedLinesNamed; ++i) {
    text += "\n第" + std::to_string(lines[i].Line) + "行：" + NamedChars(lines[i].Chars);
  }
  if (lines.size() > kUncarriedLinesNamed) text += "\n……等共" + std::to_string(lines.size()) + "行";
  return text + "\n\n" + kUncarriedCharsLost +
         "本次没有导入任何卡密：请删除或换掉这些字符后重新导入。";
}

// The length of the line end at the front of the text: CR LF, CR or LF; 0 for none.
size_t LineEndAt(std::string_view text) {
  if (text.starts_with("\r\n")) return 2;
  return !text.empty() && (text[0] == '\r' || text[0] == '\n') ? 1 : 0;
}
}  // namespace

String ItemImportRefusal(int32_t cgId, const String& separator, bool holdsCardLine) {
  if (cgId == 0) return "必须选择一个【所属分类】！";
  if (separator.empty()) return "必须填写一个分隔符！";
  if (!holdsCardLine) return "请填写您要导入的卡密（一行一条）！";
  return "";
}

bool IsCardLine(const String& line) { return line.HoldsVisibleChar(); }

bool HoldsCardText(const ItemInfo& item) {
  return IsCardLine(item.Data1) || IsCardLine(item.Data2) || IsCardLine(item.Data3);
}

ItemImportPlan PlanItemImport(int32_t cgId, const String& separator, const String& text) {
  ItemImportPlan plan;
  // Only a text without a visible character has no line with a card item in it.
  plan.Refusal = ItemImportRefusal(cgId, separator, IsCardLine(text));
  if (!plan.Refusal.empty()) return plan;
  // The white space around the whole text goes; the lines keep the numbers they had.
  const String trimmed = text.TrimSpace();
  const size_t start = text.find(trimmed);
  size_t number = 1;
  for (std::string_view before(text.data(), start); !before.empty();) {
    const size_t end = LineEndAt(before);
    number += end > 0;
    before.remove_prefix(std::max<size_t>(end, 1));
  }
  std::vector<UncarriedLine> uncarried;
  std::string_view rest = trimmed;
  for (bool more = true; more; ++number) {
    const size_t cut = rest.find_first_of("\r\n");
    more = cut != std::string_view::npos;
    const String line(rest.substr(0, more ? cut : rest.size()));
    if (more) rest.remove_prefix(cut + LineEndAt(rest.substr(cut)));
    // An empty line, or one of white space, is the seller's spacing between card items.
    if (line.TrimSpace().empty()) continue;
    const StringArray fields = line.Explode(separator);
    ItemInfo item;
    item.CgId = cgId;
    item.Data1 = fields[0];
    if (fields.size() > 1) item.Data2 = fields[1];
    if (fields.size() > 2) item.Data3 = fields[2];
    // A card item without visible card text would be sold as an empty delivery.
    if (!HoldsCardText(item)) {
      plan.BlankLines.push_back(number);
      continue;
    }
    if (std::vector<char32_t> chars = UncarriedCardChars(item); !chars.empty()) {
      uncarried.push_back({number, std::move(chars)});
      continue;
    }
    plan.Items.push_back(std::move(item));
  }
  if (!uncarried.empty()) {
    plan.Refusal = UncarriedLinesRefusal(uncarried);
    plan.Items.clear();
  }
  return plan;
}

ItemImportBox ItemImportStoredBox(size_t stored, const std::vector<size_t>& blankLines) {
  const String left = blankLines.empty()
                          ? String()
                          : "\n\n" + LineNumbers(blankLines) + "没有可见的卡密内容，未导入。";
  if (stored == 0) return {"警告", "没有导入任何卡密：所填的内容中没有可见的卡密。" + left};
  return {"提示", "操作成功！共导入" + std::to_string(stored) + "条卡密。" + left};
}
