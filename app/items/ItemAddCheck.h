// The card-item editor's check before a save: a record without a category, without any card
// text, or with card text the marketplace cannot carry is refused with the warning to show.
// Qt-free; the editor shows the warning or hands the record to the store.
#pragma once

#include "basekit/String.h"
#include "store/Item.h"

// The warning for a record with no card text: every data field empty or blank.
inline constexpr const char* kEmptyCardItemText =
    "卡密内容不能为空：卡号、密码、其它至少填写一项！";
// What the warning for characters the marketplace cannot carry calls the card text.
inline constexpr const char* kCardTextName = "卡密内容（卡号、密码、其它）";

// Why the record cannot be stored, "" when it can: no category chosen, no card text in any of
// its three data fields (blank as a line of the bulk import is: a card item of white space or
// zero-width characters would reach a buyer as an empty delivery), or characters in them that
// the marketplace cannot carry, named. Fields with text are stored as typed.
String ItemAddRefusal(const ItemInfo& record);
