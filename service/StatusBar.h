// The main window's status-bar text as the service sees it: any thread hands a text over,
// and the sink in force (the main window's, which queues it for the UI thread) shows it.
// The hand-over never blocks on the UI.
#pragma once

#include "basekit/String.h"

class StatusBarSink {
 public:
  virtual ~StatusBarSink() = default;
  // Called on the thread that hands the text over; must not block on the UI thread.
  virtual void SetStatusBarText(const String& text) = 0;
};

// Puts a sink in force (nullptr: texts are dropped, as before the main window exists). The
// sink must outlive its use.
void SetStatusBarSink(StatusBarSink* sink);
// Hands the text to the sink in force.
void SetStatusBarText(const String& text);
