#include "app/Tray.h"

#include <QIcon>
#include <QMenu>

#include "app/ShellTexts.h"

Tray::Tray(const QIcon& icon, QObject* parent) : QObject(parent), menu_(new QMenu) {
  menu_->setObjectName("trayMenu");
  // The two separators in a row are the menu's look; Qt would draw them as one.
  menu_->setSeparatorsCollapsible(false);
  showAction_ = menu_->addAction(QString::fromUtf8("显示"));
  showAction_->setObjectName("trayShow");
  menu_->addSeparator();
  menu_->addSeparator();
  quitAction_ = menu_->addAction(QString::fromUtf8("退出"));
  quitAction_->setObjectName("trayQuit");
  connect(showAction_, &QAction::triggered, this, &Tray::showRequested);
  connect(quitAction_, &QAction::triggered, this, &Tray::quitRequested);

  icon_.setIcon(icon);
  icon_.setToolTip(QString::fromUtf8(kProductTitle));
  icon_.setContextMenu(menu_);
  // The left button restores the window; the right one opens the menu (Qt shows it).
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) emit showRequested();
  });
  icon_.show();
}

Tray::~Tray() {
  icon_.hide();
  delete menu_;
}

bool Tray::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Tray::ShowBalloon(const QString& title, const QString& text, bool withIcon) {
  icon_.showMessage(title, text,
                    withIcon ? QSystemTrayIcon::Information : QSystemTrayIcon::NoIcon);
}
