/*
 * Queues each text to the UI thread, where a label that has gone skips it.
 */
#include "app/shell/StatusBar.h"

#include "widgetkit/Controls.h"
#include "widgetkit/UiThread.h"

void QueuedStatusBar::SetStatusBarText(const String& text) {
  // applyStatusBarText, on the UI thread.
  PostToUiThread([item = item_, text] {
    if (item) item->setText(ToQString(text));
  });
}
