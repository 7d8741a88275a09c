// What the category editor shows and saves, as plain values: the record built from its
// controls (templates and channel switches encoded as the JSON texts Tpl and Ext), the
// controls filled from a stored record, and the save itself. Qt-free; the editor's window only
// copies these values to and from its controls. Called on the UI thread.
#pragma once

#include <cstdint>

#include "basekit/SqlError.h"
#include "basekit/String.h"
#include "store/Category.h"

// The line break of the delivery texts; templates are stored with it.
inline const String kTemplateLineBreak = "\r\n";
// The templates of a new category.
inline const String kDefaultHeaderTpl = kTemplateLineBreak + "{卡密内容}";
inline const String kDefaultCardTpl = "卡：{数据1} 密：{数据2}";

// The kinds of the editor's "type" list, in list order: index 0 is Type 1, index 1 Type 2.
inline const String kCgTypeCardItems = "卡密发货";
inline const String kCgTypeFixedText = "无卡发货";

// The values of the editor's controls.
struct CgForm {
  String Name;
  bool Enabled = true;      // "Flg"
  int32_t TypeIndex = -1;   // "type"; -1 while nothing is chosen
  bool WW = false;          // "WW"
  bool Web = false;         // "Web"
  bool Email = false;       // "Email"
  String LimitNumber;       // the text of "limitNumber"
  String HeaderTpl = kDefaultHeaderTpl;  // stored as "GoodsTpl"
  String CardTpl = kDefaultCardTpl;      // stored as "CardTpl"

  bool operator==(const CgForm&) const = default;
};

// The limit field read as a decimal number: 0 for an empty text, a text that is no number
// (a blank before the digits included) and a number outside 32 bits.
int32_t LimitNumber(const String& text);

// Type from the chosen index (0 when nothing or no known kind is chosen), and back (-1 for a
// Type the list does not hold).
int32_t CgTypeFromIndex(int32_t index);
int32_t CgIndexFromType(int32_t type);

// The record the editor saves, with the given id (0 while adding) and zero stock counts.
CgInfo CgInfoFromForm(const CgForm& form, int32_t id);

// The controls filled from a stored record: a switch is checked exactly when its Ext member
// reads as the number 1; a template that is missing or no text keeps the default.
CgForm CgFormFromInfo(const CgInfo& info);

// Why the templates cannot be kept, "" when they can: characters the marketplace cannot carry
// in the delivery template (for a fixed-text category, the fixed text itself) and, for a
// card-item category (typeIndex 0), in the card template; the characters of both are named.
String CgTemplateRefusal(int32_t typeIndex, const String& headerTpl, const String& cardTpl);
// The editor's mark on "高级" while the templates hold such characters (stored before the check
// existed, or by another program), "" when they hold none: both templates named at once, and
// that the category's orders fail until they are mended.
String CgTemplateMark(int32_t typeIndex, const String& headerTpl, const String& cardTpl);
// The template editor's mark on one template's field (its label as the warnings name it), ""
// when the marketplace can carry the text.
String CgTemplateFieldMark(const String& label, const String& tpl);

// Stores the record: Add (which sets its Id) when its Id is below 1, else Update, which keeps
// the category's stock counts (the record's zero counts are not written).
SqlError SaveCategory(CgInfo& info);
