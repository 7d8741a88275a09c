#include "channels/MessageBox.h"

#include "basekit/Log.h"
#include "basekit/Replaceable.h"

namespace {
class LoggedMessageBoxes final : public MessageBoxes {
 public:
  MessageBoxAnswer Ask(MessageBoxOwner, const String& title, const String& text,
                       MessageBoxButtons) override {
    LogLine(title + ": " + text);
    return MessageBoxAnswer::Cancel;
  }
};

Replaceable<MessageBoxes, LoggedMessageBoxes> current;
}  // namespace

MessageBoxes& CurrentMessageBoxes() { return current.Get(); }

void SetCurrentMessageBoxes(MessageBoxes* boxes) { current.Set(boxes); }
