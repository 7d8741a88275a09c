// Modal windows the way Win32 makes them: a modal dialog or message box blocks its owner chain
// only (window-modal on its owner), so the notification-area icon and its menu, and windows of
// other chains, keep answering while one is open; a window opened while a dialog is modal (the
// marketplace login window) is owned by that dialog, so that it takes input. UI thread only.
#pragma once

class QDialog;
class QWidget;

// Makes the dialog window-modal on its owner (without an owner it blocks nothing, as a Win32
// dialog without owner), minimised with its owner chain (widgetkit/OwnerChain.h), and runs its
// modal loop; gives the loop's result.
int RunModal(QDialog* dialog);

// The owner for a window opened now: the modal window on top, or the fallback when none is
// open.
QWidget* ModalOwnerOr(QWidget* fallback);
