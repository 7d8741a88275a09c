#include "service/StatusBar.h"

#include "basekit/Replaceable.h"

namespace {
// Before the main window exists there is no status bar to show a text in.
class DroppedStatusBar final : public StatusBarSink {
 public:
  void SetStatusBarText(const String&) override {}
};

Replaceable<StatusBarSink, DroppedStatusBar> current;
}  // namespace

void SetStatusBarSink(StatusBarSink* sink) { current.Set(sink); }

void SetStatusBarText(const String& text) { current.Get().SetStatusBarText(text); }
