#include "widgetkit/MendMark.h"

#include <QApplication>
#include <QPalette>

#include "widgetkit/Controls.h"

QColor MendTint() { return QColor(255, 210, 210); }

void MarkForMending(QWidget* control, const String& why) {
  QPalette palette = QApplication::palette(control);
  if (!why.empty()) {
    palette.setColor(QPalette::Base, MendTint());
    palette.setColor(QPalette::Button, MendTint());
    // A button's face is shaded lighter than its colour: its text says it too.
    palette.setColor(QPalette::ButtonText, QColor(176, 0, 0));
  }
  control->setPalette(palette);
  control->setToolTip(ToQString(why));
}
