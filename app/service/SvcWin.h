// The service dialog: shows whether the delivery service runs and under which marketplace
// account, and offers start, stop and log out. A modal dialog owned by the main window, on the
// UI thread. Each action runs on a thread of its own (a start may wait for the login window, a
// stop for the running cycle); when it ends, the dialog's refresh is handed to the UI thread,
// and finds nothing to do when the dialog has been closed meanwhile.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <utility>

#include "basekit/Error.h"

class Button;
class Label;

class SvcWin : public QDialog {
  Q_OBJECT

 public:
  // Creates the dialog owned by the owner, places its controls and shows the current state;
  // then it cannot be resized and has a small caption.
  void Init(QWidget* owner);
  // Title, size and controls; ends with DataInit.
  Err UIInit();
  // Shows the service state and enables the buttons for it. UI thread.
  void DataInit();
  // Shows the dialog and runs its modal loop until it is closed.
  void ShowDialog();
  // Disposes of the controls and the window.
  void Dispose();

 private:
  friend std::pair<SvcWin*, Err> NewSvcWin(QWidget* owner);
  explicit SvcWin(QWidget* owner);

  // Disables the buttons, then runs the action on a thread of its own; afterwards the refresh
  // (and, after a start, bringing the dialog to the front) is handed to the UI thread.
  void runAction(std::initializer_list<Button*> disabled, void (*action)(), bool toFront);

  Button* runBtn = nullptr;
  Button* stopBtn = nullptr;
  Button* reloginBtn = nullptr;
  Label* statusLabel = nullptr;
  Label* accountLabel = nullptr;
};

// Makes the dialog over the owner and runs Init. The error is the toolkit's error from making
// the dialog (then no dialog).
std::pair<SvcWin*, Err> NewSvcWin(QWidget* owner);
