/*
 * Opens an address in a window of its own and reports whether the page changed its address within
 * kOpenWebBound. Each Open shares a Wait record with the UI-thread callbacks, so an answer can
 * arrive after the caller has given up. On the UI thread the caller pumps events itself; elsewhere
 * it posts the window's creation and blocks on the condition variable. The first address change
 * answers true and starts a detached timer thread that closes the window later. ReleaseWaiting,
 * also run by the destructor, answers false to every pending Open.
 */
#include "app/shell/OpenWeb.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <exception>
#include <thread>

#include "app/shell/LoggedWebPage.h"
#include "basekit/Clock.h"
#include "basekit/Log.h"
#include "widgetkit/Controls.h"
#include "widgetkit/UiThread.h"

// Held through shared_ptr by Open, the posted creation and the window's handler, so it lives until
// the last of them ends.
struct BrowserWebOpener::Wait {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<bool> answer;  // the first value only; later ones are never read
  bool abandoned = false;      // the caller stopped waiting
  QPointer<OpenWebWindow> window;  // UI thread only

  // The first value wins; notify_all runs after the lock is released.
  void Give(bool value) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (answer) return;
      answer = value;
    }
    changed.notify_all();
  }
};

OpenWebWindow::OpenWebWindow(const QUrl& url)
    : profile_(new QWebEngineProfile(this)), view_(new QWebEngineView(this)) {
  setObjectName("openWebWindow");
  // The page is parented to the view, so deleting the view deletes the page too.
  view_->setPage(new LoggedWebPage(profile_, view_));
  setCentralWidget(view_);
  connect(view_, &QWebEngineView::urlChanged, this, &OpenWebWindow::addressChanged);
  view_->load(url);
}

OpenWebWindow::~OpenWebWindow() {
  // The page (with its view) goes before its profile.
  delete view_;
  delete profile_;
}

// Both the closer thread and Open's timeout may ask; only the first call closes and schedules
// deletion, later ones return false.
bool OpenWebWindow::CloseOnce() {
  if (closing_) return false;
  closing_ = true;
  close();
  deleteLater();
  return true;
}

BrowserWebOpener::BrowserWebOpener(std::chrono::seconds closeAfter) : closeAfter_(closeAfter) {}

BrowserWebOpener::~BrowserWebOpener() { ReleaseWaiting(); }

bool BrowserWebOpener::Open(const String& url) {
  auto wait = std::make_shared<Wait>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Registered so that ReleaseWaiting can answer this call while it waits.
    waiting_.insert(wait);
  }
  if (IsUiThread()) {
    makeWindow(wait, url, closeAfter_);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(std::chrono::duration_cast<std::chrono::milliseconds>(kOpenWebBound));
    // The timer's timeout wakes processEvents and ends the loop; the answer is checked under the
    // lock on each pass.
    while (bound.isActive()) {
      {
        std::lock_guard<std::mutex> hold(wait->lock);
        if (wait->answer) break;
      }
      loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
  } else {
    // The queued call must not need this opener: it may be gone before the UI runs it.
    PostToUiThread([wait, url, after = closeAfter_] { makeWindow(wait, url, after); });
    std::unique_lock<std::mutex> hold(wait->lock);
    // Returns once an answer is given or the bound passes, whichever is first.
    CurrentClock().WaitFor(hold, wait->changed, kOpenWebBound,
                           [&] { return wait->answer.has_value(); });
  }
  bool opened = false;
  {
    std::lock_guard<std::mutex> hold(wait->lock);
    opened = wait->answer.value_or(false);
    // Marked so that a creation still queued on the UI thread makes no window.
    wait->abandoned = !wait->answer;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.erase(wait);
  }
  if (!opened) {
    LogLine("openWeb: no address change within the bound: " + url);
    // The window of a page that never changed address goes too.
    PostToUiThread([wait] {
      if (wait->window) wait->window->CloseOnce();
    });
  }
  return opened;
}

void BrowserWebOpener::ReleaseWaiting() {
  std::set<std::shared_ptr<Wait>> waits;
  {
    std::lock_guard<std::mutex> hold(lock_);
    waits = waiting_;
  }
  // The set is copied under lock_ and each Give runs outside it, so lock_ is never held while a
  // wait's lock is taken.
  for (const auto& wait : waits) wait->Give(false);
}

void BrowserWebOpener::makeWindow(const std::shared_ptr<Wait>& wait, const String& url,
                                  std::chrono::seconds closeAfter) {
  {
    std::lock_guard<std::mutex> hold(wait->lock);
    if (wait->abandoned) return;
  }
  auto* window = new OpenWebWindow(QUrl(ToQString(url)));
  wait->window = window;
  QPointer<OpenWebWindow> guard(window);
  // Each address change starts another closer, but CloseOnce acts only once; the guard keeps every
  // closer from touching a deleted window.
  QObject::connect(window, &OpenWebWindow::addressChanged, window, [wait, guard, closeAfter] {
    startCloser(guard, closeAfter);
    wait->Give(true);
  });
}

void BrowserWebOpener::startCloser(QPointer<OpenWebWindow> window, std::chrono::seconds after) {
  // The window pointer is read only inside the posted call; exceptions are logged so that none
  // leave the detached thread.
  std::thread([window, after] {
    try {
      CurrentClock().SleepFor(after);
      // Once per window: a closer that finds it gone does nothing.
      PostToUiThread([window] {
        if (window) window->CloseOnce();
      });
    } catch (const std::exception& e) {
      LogLine(std::string("openWeb closer: ") + e.what());
    } catch (...) {
      LogLine("openWeb closer failed");
    }
  }).detach();
}
