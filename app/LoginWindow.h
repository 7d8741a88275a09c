// The marketplace login window with the embedded browser, as the service's login window: the
// service's start thread asks for it and waits; the window is made, shown and disposed of on
// the UI thread. Application-modal, so that the dialogs behind it cannot be used meanwhile;
// centred over its owner (the main window); it closes itself once the browser reaches the
// personal or seller home page, and the seller may close it by hand.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "service/loginwin.h"

class QWebEngineProfile;
class QWebEngineView;

// A top-level window with its browser filling the client area, not shown yet.
struct WinInfo {
  QWidget* MainWindow = nullptr;
  QWebEngineView* Web = nullptr;
};

// UI thread. Makes the window (owned by the owner when one is given) with a browser over the
// profile, sized w x h, with the application's icon and the title, navigating to the address
// as soon as the caller has attached its handlers. The profile must outlive the window.
WinInfo OpenWin(QWidget* owner, QWebEngineProfile* profile, const QString& title,
                const QString& address, int width, int height);

class WebLoginWindow final : public LoginWindow {
 public:
  // UI thread. The owner is the window it centres over; the profile keeps the login's
  // cookies and must outlive this object.
  WebLoginWindow(QWidget* owner, QWebEngineProfile* profile);
  // UI thread: a window still open is disposed of first (its waiter returns).
  ~WebLoginWindow() override;

  // Any thread but the UI thread: blocks until the window has been closed. Returns at once
  // when the UI thread can no longer make it, and when the program quits.
  void ShowAndWait() override;

  // UI thread: the window open now, nullptr when none.
  QWidget* OpenWindow() const { return window_; }

 private:
  class Closed;
  void open(const std::shared_ptr<Closed>& closed);

  QPointer<QWidget> owner_;
  QWebEngineProfile* profile_;
  QPointer<QWidget> window_;
  // Receives the application's quitting on the UI thread; the connection ends with it.
  std::unique_ptr<QObject> context_;
};
