#include "service/StatusBar.h"

#include <atomic>

namespace {
std::atomic<StatusBarSink*> currentSink{nullptr};
}  // namespace

void SetStatusBarSink(StatusBarSink* sink) { currentSink.store(sink); }

void SetStatusBarText(const String& text) {
  if (StatusBarSink* sink = currentSink.load()) sink->SetStatusBarText(text);
}
