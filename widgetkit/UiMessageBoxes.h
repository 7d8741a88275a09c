// The message boxes of the running program: every box and question goes through
// CurrentMessageBoxes() (channels/MessageBox.h). UiMessageBoxes, which the shell puts in
// force, shows each box on the UI thread: there at once, from any other thread through the
// bridge while the caller waits as long as the box is open (a box that cannot be shown, the UI
// gone or busy beyond the bound, answers Cancel, with a trace line). A box is a QMessageBox
// owned by the owner, window-modal on it (widgetkit/Modal.h), opened active with its default
// button focused from whatever thread it was asked (OK, or Cancel for a question whose OK
// cannot be undone), plain text, no icon; Escape and the close box answer Cancel.
#pragma once

#include <QPointer>
#include <QWidget>

#include "channels/MessageBox.h"

// Shows boxes with QMessageBox (object name "messageBox", buttons "okButton" reading "确定"
// and "cancelButton" reading "取消"); a box without owner is owned by the main window once it is set. The owner
// must still exist when the box is shown. UI thread only.
class QtMessageBoxPresenter final : public MessageBoxes {
 public:
  MessageBoxAnswer Ask(MessageBoxOwner owner, const String& title, const String& text,
                       MessageBoxButtons buttons) override;
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }

 private:
  QPointer<QWidget> mainWindow_;
};

// Routes every box to the presenter on the UI thread; handed-over functions wait while a box is
// open. The presenter (QtMessageBoxPresenter, or a scripted one in tests) must outlive it.
class UiMessageBoxes final : public MessageBoxes {
 public:
  explicit UiMessageBoxes(MessageBoxes& presenter) : presenter_(presenter) {}
  MessageBoxAnswer Ask(MessageBoxOwner owner, const String& title, const String& text,
                       MessageBoxButtons buttons) override;

 private:
  MessageBoxes& presenter_;
};

// For the windows: a box with OK only, and a question with OK and Cancel that is true only for
// OK, both through the boxes in force and owned by the owner (nullptr: the main window).
void ShowMessage(QWidget* owner, const String& title, const String& text);
bool ConfirmOk(QWidget* owner, const String& title, const String& text);
// The same question for an OK that cannot be undone (a delete, cards sent again): it opens
// with Cancel focused as its default, so Return keeps things as they are.
bool ConfirmIrreversible(QWidget* owner, const String& title, const String& text);
