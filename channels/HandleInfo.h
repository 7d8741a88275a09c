// What a child-window visitor of the IM delivery found for its caller: the controls of the
// account chooser and of the add-friend dialog. A handle of 0 means "not found".
#pragma once

#include "basekit/String.h"
#include "platform/WindowSystem.h"

struct HandleInfo {
  WindowHandle ListBox = 0;      // the account chooser's list
  WindowHandle Button = 0;       // the account chooser's or add-friend dialog's button
  WindowHandle SearchInput = 0;  // the add-friend dialog's search box
  WindowHandle TextInput = 0;    // the add-friend dialog's text box
  String Txt;                    // the list entry to select (account chooser)
};
