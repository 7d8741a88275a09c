#include "channels/MessageBox.h"

#include "basekit/Log.h"
#include "basekit/Replaceable.h"

namespace {
class LoggedMessageBoxes final : public MessageBoxes {
 public:
  void Show(const String& title, const String& text) override { LogLine(title + ": " + text); }
};

Replaceable<MessageBoxes, LoggedMessageBoxes> current;
}  // namespace

MessageBoxes& CurrentMessageBoxes() { return current.Get(); }

void SetCurrentMessageBoxes(MessageBoxes* boxes) { current.Set(boxes); }
