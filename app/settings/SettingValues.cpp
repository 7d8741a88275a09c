/*
 * Converts between the settings store's texts and what each kind of control shows, compares shown
 * values with stored ones, and picks the texts for refusals and save outcomes.
 */
#include "app/settings/SettingValues.h"

#include <string>

bool CheckBoxShows(const String& stored) { return stored == "1"; }

String CheckBoxValue(bool checked) { return checked ? "1" : "0"; }

int32_t DropDownIndexFor(const String& stored) { return stored.ToInt(); }

String DropDownValue(int32_t index) { return std::to_string(index); }

bool HasSettingChange(const SettingMap& shown, const SettingMap& stored) {
  for (const auto& [key, value] : shown) {
    auto it = stored.find(key);
    // A key missing from stored compares as "", so an empty shown value for it is no change. Keys
    // found only in stored are never looked at.
    if (value != (it == stored.end() ? String() : it->second)) return true;
  }
  return false;
}

String CheckOrderTimeoutRefusal(const String& text) {
  // The service reads the interval with ToInt, which gives 0 for anything but a number.
  if (text.ToInt() >= 1) return "";
  return "处理间隔必须是不小于1的整数（秒）！";
}

SettingsSaveMessage SettingsSaveMessageFor(SettingsSaved saved) {
  switch (saved) {
    case SettingsSaved::Written:
      return {"提示信息", "保存成功！"};
    case SettingsSaved::Pending:
      return {"提示信息", "设置已生效，但数据库正被占用，暂未写入；数据库可写入时将自动保存。"};
    case SettingsSaved::Dropped:
      break;
  }
  // Dropped falls through to the failure box, as does any value outside the three cases.
  return {"警告", "保存失败！"};
}
