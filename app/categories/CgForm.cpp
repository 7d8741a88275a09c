/*
 * Converts between the editor's CgForm and the stored CgInfo. Tpl is a JSON object with GoodsTpl
 * and CardTpl, and Ext holds WW, Web, Email and LimitNumber as integers. Building a record encodes
 * both; filling a form decodes them and falls back to the defaults for missing members. The
 * template checks map the list index to a Type before applying the marketplace character rules.
 */
#include "app/categories/CgForm.h"

#include <string>

#include "service/MarketplaceChars.h"
#include "basekit/Json.h"
#include "charsetkit/GBK.h"

namespace {

// A decoded JSON object; an empty map when the text is empty or no object.
JsonMap Decoded(const String& json) {
  JsonMap map;
  // The decode's result is not checked, and an empty text skips decoding and yields the empty map.
  if (!json.empty()) (void)JsonString(json).JsonDecode(map);
  return map;
}

// The text member, or the fallback when it is missing or of another kind.
String TextMember(const JsonMap& map, const String& key, const String& fallback) {
  auto it = map.find(key);
  // A template stored as a number or other non-text counts as missing, so the form keeps its
  // default.
  if (it == map.end() || !it->second.Text()) return fallback;
  return *it->second.Text();
}

// Both objects hold only texts and integers, which always encode.
String Encoded(const JsonMap& map) { return map.JsonEncode().Json; }

}  // namespace

int32_t LimitNumber(const String& text) { return text.ToInt(); }

// Index 0 gives Type 1, index 1 gives Type 2, and anything else, -1 included, gives 0.
int32_t CgTypeFromIndex(int32_t index) { return index == 0 || index == 1 ? index + 1 : 0; }

// The inverse mapping: Type 1 gives 0, Type 2 gives 1, and any other Type gives -1, which leaves
// the list unselected.
int32_t CgIndexFromType(int32_t type) { return type == 1 || type == 2 ? type - 1 : -1; }

CgInfo CgInfoFromForm(const CgForm& form, int32_t id) {
  CgInfo info;
  info.Id = id;
  info.Name = form.Name;
  info.Type = CgTypeFromIndex(form.TypeIndex);
  info.Flg = form.Enabled ? 1 : 0;
  info.Tpl = Encoded(JsonMap{{"GoodsTpl", form.HeaderTpl}, {"CardTpl", form.CardTpl}});
  info.StoreNum = 0;
  info.StoreTotalNum = 0;
  info.Ext = Encoded(JsonMap{{"WW", form.WW ? 1 : 0},
                             {"Web", form.Web ? 1 : 0},
                             {"Email", form.Email ? 1 : 0},
                             {"LimitNumber", LimitNumber(form.LimitNumber)}});
  return info;
}

CgForm CgFormFromInfo(const CgInfo& info) {
  CgForm form;
  const JsonMap ext = Decoded(info.Ext);
  // Each switch is compared with exactly 1, so any other stored value leaves it off.
  form.WW = ext.GetValInt64("WW") == 1;
  form.Web = ext.GetValInt64("Web") == 1;
  form.Email = ext.GetValInt64("Email") == 1;
  const JsonMap tpl = Decoded(info.Tpl);
  form.HeaderTpl = TextMember(tpl, "GoodsTpl", form.HeaderTpl);
  form.CardTpl = TextMember(tpl, "CardTpl", form.CardTpl);
  form.Enabled = info.Flg == 1;
  form.Name = info.Name;
  form.TypeIndex = CgIndexFromType(info.Type);
  // The limit is written back as decimal text, so a stored 0 shows as "0", not as an empty field.
  form.LimitNumber = std::to_string(ext.GetValInt64("LimitNumber"));
  return form;
}

String CgTemplateRefusal(int32_t typeIndex, const String& headerTpl, const String& cardTpl) {
  // The index is mapped first, so an unchosen kind (-1) is checked as Type 0.
  return UncarriedCharsRefusal(UncarriedTemplates(CgTypeFromIndex(typeIndex), headerTpl, cardTpl));
}

String CgTemplateMark(int32_t typeIndex, const String& headerTpl, const String& cardTpl) {
  const String named =
      UncarriedCharsText(UncarriedTemplates(CgTypeFromIndex(typeIndex), headerTpl, cardTpl), "\n");
  if (named.empty()) return "";
  // The named characters come first, joined by line breaks, and then the warning line.
  return named + "\n淘宝的发货单不能传送这些字符，这个分类的订单会发货失败。请在“高级”中修改。";
}

String CgTemplateFieldMark(const String& label, const String& tpl) {
  // Only the characters of this one template that lack a GBK code are named, under its label.
  const String named = UncarriedCharsIn(label, CharsWithoutGBKCode(tpl));
  if (named.empty()) return "";
  return named + "\n淘宝的发货单不能传送这些字符，请删除或换成其它字符。";
}

SqlError SaveCategory(CgInfo& info) {
  Category* categories = GetCategoryInstance();
  // For example, Id 0 for a new category takes Add, and a stored Id such as 7 takes Update.
  return info.Id < 1 ? categories->Add(info) : categories->Update(info);
}
