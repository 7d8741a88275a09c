// The IM delivery's web opener (channels/OpenWeb.h) with a real browser: each Open makes a
// hidden browser window on the UI thread (through the bridge) that loads the address, while
// the calling worker waits for the window's first address change, at most kOpenWebBound (a UI
// that never answers, or has gone, gives false). A window closes itself 30 s after its first
// address change (the wait goes through the clock in force); one whose page never changes
// address is closed when its caller stops waiting. Open is called from the service's worker;
// on the UI thread it waits in a local event loop.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "channels/OpenWeb.h"

class QWebEngineProfile;
class QWebEngineView;

// The never-shown window with its browser, on a profile of its own.
class OpenWebWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit OpenWebWindow(const QUrl& url);
  ~OpenWebWindow() override;

  // Closes and releases the window, the first time only; gives whether it did.
  bool CloseOnce();

 signals:
  void addressChanged();

 private:
  QWebEngineProfile* profile_;
  QWebEngineView* view_;
  bool closing_ = false;
};

class BrowserWebOpener final : public WebOpener {
 public:
  // closeAfter: how long a window stays after its first address change.
  explicit BrowserWebOpener(std::chrono::seconds closeAfter = std::chrono::seconds(30));
  ~BrowserWebOpener() override;

  bool Open(const String& url) override;
  // Ends every wait in progress with false (the program is quitting). Any thread.
  void ReleaseWaiting();

 private:
  struct Wait;
  // On the UI thread: makes the window for the wait.
  static void makeWindow(const std::shared_ptr<Wait>& wait, const String& url,
                         std::chrono::seconds closeAfter);
  // A thread of its own: waits closeAfter, then closes the window on the UI thread.
  static void startCloser(QPointer<OpenWebWindow> window, std::chrono::seconds closeAfter);

  const std::chrono::seconds closeAfter_;
  std::mutex lock_;
  std::set<std::shared_ptr<Wait>> waiting_;
};
