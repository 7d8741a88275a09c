// What the service dialog shows for the service's state: the two labels' texts and which of
// its three buttons can be pressed. Qt-free, so the table is tested without a window.
#pragma once

#include "basekit/String.h"

struct SvcWinState {
  String status;   // statusLabel
  String account;  // accountLabel
  bool runEnabled = false;
  bool stopEnabled = false;
  bool reloginEnabled = false;

  bool operator==(const SvcWinState&) const = default;
};

// The state shown while the service runs (under the seller's nick) or is stopped.
SvcWinState SvcWinStateOf(bool running, const String& nick);
