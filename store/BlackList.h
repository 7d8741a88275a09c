// The buyer blacklist: the setting `black_list` as a list of entries, one marketplace account
// per line. A short-lived value: each user makes a fresh one and closes it after use.
#pragma once

#include "basekit/String.h"

class BlackList {
 public:
  // Loads the entries from the setting: runs of line breaks count as one, every piece between
  // them is an entry (empty ones included), kept untrimmed.
  void Init();
  // Whether a trimmed entry equals the name exactly (the name itself is not trimmed).
  bool IsInList(const String& name) const;
  // Writes the list back to the setting, only when AddToList or DelFromList changed it, so a
  // check never overwrites a list the seller saved since it was loaded.
  void Close();
  // Appends the trimmed name unless it is empty or a trimmed entry already equals it.
  void AddToList(const String& name);
  // Removes the first entry that equals the name exactly.
  void DelFromList(const String& name);

 private:
  StringArray _list;
  bool changed_ = false;
};

// A fresh blacklist, loaded from the setting.
BlackList CreateBlackListInstance();
