#include "app/shell/AppIcon.h"

#include <QPixmap>

namespace {
QIcon& icon() {
  static QIcon* loaded = new QIcon;  // lives to the end of the process
  return *loaded;
}
}  // namespace

bool LoadAppIcon() {
  QPixmap pixmap(":/ICON_MAIN");
  if (pixmap.isNull()) return false;
  icon() = QIcon(pixmap);
  return true;
}

const QIcon& appIcon() { return icon(); }
