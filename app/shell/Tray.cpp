#include "app/shell/Tray.h"

#include <QIcon>
#include <QMenu>
#include <QTimer>

#include <memory>

#include "app/shell/ShellTexts.h"

namespace {
// How often, and how many times, a balloon looks for the icon's place.
constexpr std::chrono::milliseconds kPlacementPoll{20};
constexpr int kPlacementTries = 250;
}  // namespace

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

bool Tray::Placed() const {
  // Until the notification area has taken the icon in, Qt places it at the screen's origin.
  const QRect at = icon_.geometry();
  return !at.isEmpty() && at.topLeft() != QPoint(0, 0);
}

void Tray::ShowBalloon(const QString& title, const QString& text, bool withIcon) {
  const QSystemTrayIcon::MessageIcon kind =
      withIcon ? QSystemTrayIcon::Information : QSystemTrayIcon::NoIcon;
  // A balloon shown before the icon has its place would point at the screen's corner: it
  // waits for the place, a few seconds at most.
  if (!Available() || Placed()) return icon_.showMessage(title, text, kind);
  auto* poll = new QTimer(this);
  auto triesLeft = std::make_shared<int>(kPlacementTries);
  connect(poll, &QTimer::timeout, this, [this, poll, triesLeft, title, text, kind] {
    if (!Placed() && --*triesLeft > 0) return;
    poll->stop();
    poll->deleteLater();
    icon_.showMessage(title, text, kind);
  });
  poll->start(kPlacementPoll);
}
