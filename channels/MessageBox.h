// The modal message boxes that the IM delivery shows the seller from the service's worker
// thread. The application shell puts in force boxes owned by the main window, made on the UI
// thread while the worker waits.
#pragma once

#include "basekit/String.h"

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a box with the title, the text and an OK button, without icon; returns once the
  // seller has closed it.
  virtual void Show(const String& title, const String& text) = 0;
};

// The boxes in force: without the shell the text goes to the log.
MessageBoxes& CurrentMessageBoxes();
// Puts boxes in force (nullptr restores the default); they must outlive their use.
void SetCurrentMessageBoxes(MessageBoxes* boxes);
