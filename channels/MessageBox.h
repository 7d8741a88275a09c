// The modal message boxes of the system, one seam for all of them: the IM delivery's prompts
// from the service's worker thread and every box and question of the windows. The shell puts
// in force boxes that are made on the UI thread while a calling worker waits
// (widgetkit/UiMessageBoxes.h); tests put in force boxes that record what they were asked and
// answer from a script (tests/fakes/ScriptedMessageBoxes.h). Callable from any thread.
#pragma once

#include "basekit/String.h"

// The buttons a box offers. OkCancel has OK as its default button (Return answers OK);
// OkCancelDefaultCancel has Cancel as its default, for a question whose OK cannot be undone,
// so that a Return pressed out of habit keeps things as they are.
enum class MessageBoxButtons { Ok, OkCancel, OkCancelDefaultCancel };
// How the seller closed a box: closing it any other way than with OK (Escape, the close box,
// a box that could not be shown) answers Cancel, so only an explicit OK goes on.
enum class MessageBoxAnswer { Ok, Cancel };

// The window that owns a box, opaque below the windows (a QWidget* there); nullptr: the main
// window, as for the boxes of the IM delivery.
using MessageBoxOwner = const void*;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a box with the title, the plain text and the buttons, without icon, owned by the
  // owner; returns once it has been closed, with the seller's answer.
  virtual MessageBoxAnswer Ask(MessageBoxOwner owner, const String& title, const String& text,
                               MessageBoxButtons buttons) = 0;

  // A box with the OK button only, owned by the main window.
  void Show(const String& title, const String& text) {
    Ask(nullptr, title, text, MessageBoxButtons::Ok);
  }
};

// The boxes in force: without the shell the text goes to the log and every question is
// answered Cancel.
MessageBoxes& CurrentMessageBoxes();
// Puts boxes in force (nullptr restores the default); they must outlive their use.
void SetCurrentMessageBoxes(MessageBoxes* boxes);
