// The bulk import's reading of a pasted text: one card item per line that holds card text,
// its data fields separated by the seller's separator text, and the box that says what was
// stored and what was left out. Qt-free; the import dialog shows the refusal or hands the card
// items to the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "basekit/String.h"
#include "store/Item.h"

// A line that cannot be imported as typed: its number (from 1, as pasted) and the characters
// of its data fields that the marketplace cannot carry.
struct UncarriedLine {
  size_t Line = 0;
  std::vector<char32_t> Chars;
};

struct ItemImportPlan {
  String Refusal;  // the warning to show; "" when the items can be imported
  std::vector<ItemInfo> Items;
  // The lines (from 1) that held something but no card text; they are left out.
  std::vector<size_t> BlankLines;
};

// Why a text cannot be imported into category cgId, "" when it can: no category, an empty
// separator, or a text without any card item in it (holdsCardLine false: every line blank).
String ItemImportRefusal(int32_t cgId, const String& separator, bool holdsCardLine);
// Whether a line holds a visible character, so that it may make a card item: white space,
// control, zero-width and other format characters alone are blank.
bool IsCardLine(const String& line);
// Whether a card item holds any card text: one of its three data fields not blank.
bool HoldsCardText(const ItemInfo& item);

// The card items of category cgId that the text holds, or why none can be imported: no
// category, an empty separator, a text without any card item in it, or lines whose card text
// the marketplace cannot carry (then none is imported: the seller mends those lines in the
// text and imports it again, and no card item is stored twice). Lines may end in CR, LF or
// CR LF, and are numbered as the seller pasted them; a line of white space is no card item,
// and one that holds something else but no card text (a lone separator, zero-width
// characters) is none either and is named in BlankLines; fields after the third are dropped,
// fields are not trimmed (only the text's ends are).
ItemImportPlan PlanItemImport(int32_t cgId, const String& separator, const String& text);

// The box after an import that found card items and stored `stored` of them (0: nothing was
// stored because no line held card text), naming the lines left out.
struct ItemImportBox {
  String Title;
  String Text;
};
ItemImportBox ItemImportStoredBox(size_t stored, const std::vector<size_t>& blankLines);
