#include "widgetkit/UiMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "basekit/Log.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Modal.h"
#include "widgetkit/OwnerChain.h"
#include "widgetkit/UiThread.h"

MessageBoxAnswer QtMessageBoxPresenter::Ask(MessageBoxOwner owner, const String& title,
                                            const String& text, MessageBoxButtons buttons) {
  QWidget* parent = owner ? static_cast<QWidget*>(const_cast<void*>(owner)) : mainWindow_.data();
  QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::NoButton,
                  parent);
  box.setObjectName("messageBox");
  box.setTextFormat(Qt::PlainText);
  // The questions' own texts name the buttons "【确定】" and "【取消】".
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setObjectName("okButton");
  ok->setText("确定");
  box.setDefaultButton(QMessageBox::Ok);
  const bool question = buttons != MessageBoxButtons::Ok;
  if (question) {
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName("cancelButton");
    cancel->setText("取消");
    if (buttons == MessageBoxButtons::OkCancelDefaultCancel) box.setDefaultButton(cancel);
  }
  box.setEscapeButton(question ? QMessageBox::Cancel : QMessageBox::Ok);
  // Asked from a worker, the box would open behind the window holding the keyboard; it takes
  // the keyboard itself, its default button focused, so that Return and Escape answer it.
  ActivateWhenShown(&box);
  const int chosen = RunModal(&box);
  // The keyboard goes back to the window the seller worked in: the dialog still modal, when
  // the box came over one, else the box's owner.
  QWidget* back = QApplication::activeModalWidget();
  if (back == &box || !back) back = parent;
  if (back) GiveKeyboardTo(back);
  if (!question) return MessageBoxAnswer::Ok;
  return chosen == QMessageBox::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
}

MessageBoxAnswer UiMessageBoxes::Ask(MessageBoxOwner owner, const String& title,
                                     const String& text, MessageBoxButtons buttons) {
  auto show = [this, owner, title, text, buttons] {
    UiBoxOpen open;
    return presenter_.Ask(owner, title, text, buttons);
  };
  if (IsUiThread()) return show();
  try {
    return CallOnUiThread(show);
  } catch (const std::exception& e) {
    LogLine(title + ": " + text + " (" + e.what() + ")");
    return MessageBoxAnswer::Cancel;
  }
}

void ShowMessage(QWidget* owner, const String& title, const String& text) {
  CurrentMessageBoxes().Ask(owner, title, text, MessageBoxButtons::Ok);
}

bool ConfirmOk(QWidget* owner, const String& title, const String& text) {
  return CurrentMessageBoxes().Ask(owner, title, text, MessageBoxButtons::OkCancel) ==
         MessageBoxAnswer::Ok;
}

bool ConfirmIrreversible(QWidget* owner, const String& title, const String& text) {
  return CurrentMessageBoxes().Ask(owner, title, text, MessageBoxButtons::OkCancelDefaultCancel) ==
         MessageBoxAnswer::Ok;
}
