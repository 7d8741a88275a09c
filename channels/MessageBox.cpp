#include "channels/MessageBox.h"

#include <atomic>

#include "basekit/Log.h"

namespace {
class LoggedMessageBoxes final : public MessageBoxes {
 public:
  void Show(const String& title, const String& text) override { LogLine(title + ": " + text); }
};

std::atomic<MessageBoxes*> current{nullptr};
}  // namespace

MessageBoxes& CurrentMessageBoxes() {
  static LoggedMessageBoxes logged;
  MessageBoxes* boxes = current.load(std::memory_order_acquire);
  return boxes ? *boxes : logged;
}

void SetCurrentMessageBoxes(MessageBoxes* boxes) {
  current.store(boxes, std::memory_order_release);
}
