#include "widgetkit/Modal.h"

#include "widgetkit/OwnerChain.h"

#include <QApplication>
#include <QDialog>

int RunModal(QDialog* dialog) {
  // Set before exec(), which then keeps it instead of making the dialog application-modal.
  dialog->setWindowModality(Qt::WindowModal);
  JoinOwnerChain(dialog);
  return dialog->exec();
}

QWidget* ModalOwnerOr(QWidget* fallback) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? modal : fallback;
}
