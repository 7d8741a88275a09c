// The bulk import's reading of a pasted text: one card item per non-blank line, its data
// fields separated by the seller's separator text. Qt-free; the import dialog shows the
// refusal or hands the card items to the store.
#pragma once

#include <cstdint>
#include <vector>

#include "basekit/String.h"
#include "store/Item.h"

struct ItemImportPlan {
  String Refusal;  // the warning to show; "" when the items can be imported
  std::vector<ItemInfo> Items;
};

// Why a text cannot be imported into category cgId, "" when it can: no category, an empty
// separator, or a text without any card item in it (holdsCardLine false: every line blank).
String ItemImportRefusal(int32_t cgId, const String& separator, bool holdsCardLine);
// Whether a line holds more than blanks, so that it makes a card item.
bool IsCardLine(const String& line);
// Whether a card item holds any card text: one of its three data fields more than blanks.
bool HoldsCardText(const ItemInfo& item);

// The card items of category cgId that the text holds, or why none can be imported: no
// category, an empty separator, or a text without any card item in it. Lines may end in CR,
// LF or CR LF; a line of blanks, or one whose fields are all blank (a lone separator), is no
// card item; fields after the third are dropped, fields are not trimmed.
ItemImportPlan PlanItemImport(int32_t cgId, const String& separator, const String& text);
