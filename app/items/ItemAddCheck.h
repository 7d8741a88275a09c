// The card-item editor's check before a save: a record without a category, or without any
// card text, is refused with the warning to show. Qt-free; the editor shows the warning or
// hands the record to the store.
#pragma once

#include "basekit/String.h"
#include "store/Item.h"

// The warning for a record with no card text: every data field empty or blanks only.
inline constexpr const char* kEmptyCardItemText =
    "卡密内容不能为空：卡号、密码、其它至少填写一项！";

// Why the record cannot be stored, "" when it can: no category chosen, or no card text in any
// of its three data fields (a card item of blanks would reach a buyer as an empty delivery,
// as a blank line of the bulk import would). Fields with text are stored as typed.
String ItemAddRefusal(const ItemInfo& record);
