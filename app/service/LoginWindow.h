// The marketplace login window with the embedded browser, as the service's login window: the
// service's start thread asks for it and waits; the window is made, shown and disposed of on
// the UI thread. Owned by the dialog that is modal when it opens (the service dialog) and
// window-modal on it, so that it takes input while the notification area keeps answering;
// centred over the main window, wholly on its screen; it closes itself once the browser
// reaches the personal or seller home page, and the seller may close it by hand.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "service/LoginWindow.h"

class QWebEngineProfile;
class QWebEngineView;

// A top-level window with its browser filling the client area, not shown yet.
struct WinInfo {
  QWidget* MainWindow = nullptr;
  QWebEngineView* Web = nullptr;
};

// UI thread. Makes the window (owned by the owner when one is given) with a browser over the
// profile, sized w x h, with the application's icon and the title; attach (when given) gets
// the browser before it navigates to the address. Not shown yet. The profile must outlive the
// window.
WinInfo OpenWin(QWidget* owner, QWebEngineProfile* profile, const QString& title,
                const QString& address, int width, int height,
                const std::function<void(QWebEngineView*)>& attach = {});

class WebLoginWindow final : public LoginWindow {
 public:
  // UI thread. The owner is the window it centres over; the profile keeps the login's
  // cookies and must outlive this object.
  WebLoginWindow(QWidget* owner, QWebEngineProfile* profile);
  // UI thread: a window still open is disposed of first (its waiter returns).
  ~WebLoginWindow() override;

  // Any thread but the UI thread: blocks until the window has been closed (by the seller, the
  // window manager, Close or the program's end). A request while the window is open waits for
  // that same window. Returns at once when the UI thread can no longer make it.
  void ShowAndWait() override;
  // Any thread: closes the window open now, if any.
  void Close() override;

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
  // Expires when this object goes, so that a close handed to the UI thread finds nothing.
  std::shared_ptr<WebLoginWindow*> life_;
};
