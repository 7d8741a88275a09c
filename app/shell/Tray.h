// The notification-area icon: the application icon with its tool tip, the menu "显示", two
// separators that stay two, "退出", and its balloons. It only signals what the seller
// asked for ("show", "quit"); the start-up connects them. UI thread only.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QIcon;
class QMenu;
class QAction;

class Tray : public QObject {
  Q_OBJECT

 public:
  // Builds the icon and its menu and makes it visible. Where the desktop has no
  // notification area the icon is still built, but Available() is false.
  explicit Tray(const QIcon& icon, QObject* parent = nullptr);
  ~Tray() override;

  // A notification area exists, so a hidden window can be brought back from the icon.
  bool Available() const;
  // An information balloon (or, with icon false, one without icon), pointing at the icon:
  // while the notification area has not yet placed the icon, it is shown once it has (a few
  // seconds at most).
  void ShowBalloon(const QString& title, const QString& text, bool withIcon = true);
  // The notification area has given the icon its place on the screen.
  bool Placed() const;

  QSystemTrayIcon& Icon() { return icon_; }
  QMenu& Menu() { return *menu_; }
  QAction& ShowAction() { return *showAction_; }
  QAction& QuitAction() { return *quitAction_; }

 signals:
  // "显示" or a left click on the icon.
  void showRequested();
  // "退出".
  void quitRequested();

 private:
  QSystemTrayIcon icon_;
  QMenu* menu_;
  QAction* showAction_;
  QAction* quitAction_;
};
