/*
 * Keeps the blacklist as a list loaded from the setting. Close writes it back only after an add or
 * a delete has marked it changed.
 */
#include "store/BlackList.h"

#include "store/SystemConfig.h"

void BlackList::Init() {
  const String text = GetSystemConfigInstance()->Get("black_list");
  _list = text.MatchReplace("[\r\n]+", "\n").Explode("\n");
  changed_ = false;
}

bool BlackList::IsInList(const String& name) const {
  for (const String& entry : _list) {
    if (entry.TrimSpace() == name) return true;
  }
  return false;
}

void BlackList::Close() {
  if (changed_) GetSystemConfigInstance()->Set("black_list", _list.Implode("\n"));
  changed_ = false;
}

void BlackList::AddToList(const String& name) {
  const String trimmed = name.TrimSpace();
  if (trimmed.empty() || IsInList(trimmed)) return;
  _list.push_back(trimmed);
  changed_ = true;
}

void BlackList::DelFromList(const String& name) {
  for (size_t i = 0; i < _list.size(); ++i) {
    // The comparison is exact here, so an entry stored with surrounding spaces is not removed by
    // its trimmed name.
    if (_list[i] == name) {
      _list = _list.Erase(static_cast<int32_t>(i));
      changed_ = true;
      return;
    }
  }
}

BlackList CreateBlackListInstance() {
  BlackList list;
  list.Init();
  return list;
}
