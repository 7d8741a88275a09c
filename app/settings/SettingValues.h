// What the settings dialog computes, Qt-free: how each kind of control shows a stored setting
// text and which text it stands for, whether anything was edited, and the check of the service
// interval before a save, and what the dialog says about a save.
#pragma once

#include <chrono>
#include <cstdint>

#include "basekit/String.h"
#include "store/SystemConfig.h"

// A check box is checked exactly when the stored text is "1", and stands for "1" or "0".
bool CheckBoxShows(const String& stored);
String CheckBoxValue(bool checked);
// A drop-down list selects the entry whose index the stored text reads as (not a number: 0),
// and stands for its current index in decimal (-1 when none is selected).
int32_t DropDownIndexFor(const String& stored);
String DropDownValue(int32_t index);

// True when any shown value differs byte for byte from the stored one (absent counts as "").
bool HasSettingChange(const SettingMap& shown, const SettingMap& stored);

// The warning for a service interval (`check_order_timeout`, seconds) that is not a whole
// number of at least 1, which would run the service cycles back to back; "" when it is one.
String CheckOrderTimeoutRefusal(const String& text);

// How long the dialog waits for its save before it says that the values wait for the
// database: past one busy timeout of the database and the retry after it.
inline constexpr std::chrono::milliseconds kSettingsSaveWait{7000};

// The box shown once the dialog's own keys stand as given.
struct SettingsSaveMessage {
  String Title;
  String Text;
};
SettingsSaveMessage SettingsSaveMessageFor(SettingsSaved saved);
