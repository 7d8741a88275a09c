// The main window's status-bar sink (service/StatusBar.h): any thread hands a text over; it is
// queued for the UI thread through the bridge and never blocks the caller. Texts are applied
// in the order of the calls; one handed over after the window has gone is dropped.
#pragma once

#include <QLabel>
#include <QPointer>

#include "service/StatusBar.h"

class QueuedStatusBar final : public StatusBarSink {
 public:
  // The status bar's first item, owned by the window.
  explicit QueuedStatusBar(QLabel* item) : item_(item) {}
  // Any thread.
  void SetStatusBarText(const String& text) override;

 private:
  const QPointer<QLabel> item_;
};
