#include "widgetkit/OwnerChain.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "basekit/Clock.h"
#include "platform/WindowManagerRequests.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {
// How many owners up the window reaches the owner; 0 when it is not owned by it.
int depthUnder(const QWidget* window, const QWidget* owner) {
  int depth = 0;
  for (const QWidget* w = window; w;
       w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
    if (w == owner) return depth;
    ++depth;
  }
  return 0;
}

// Windows with a frame of their own; pop-up menus, lists and tool tips come and go by
// themselves.
bool isFramedType(Qt::WindowType type) {
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

bool isChainWindow(const QWidget* window) { return isFramedType(window->windowType()); }

// The event says that a framed window of the program was mapped: the window manager may map
// the chain with it, and give it the keyboard.
bool framedWindowMapped(QObject* watched, const QEvent* event) {
  auto* mapped = event->type() == QEvent::Expose ? qobject_cast<QWindow*>(watched) : nullptr;
  return mapped && mapped->isExposed() && isFramedType(mapped->type());
}

QWidget* topOfChain(QWidget* window) {
  QWidget* top = window;
  while (top->parentWidget()) top = top->parentWidget()->window();
  return top;
}

// Asks for the keyboard for the window itself. QWidget::activateWindow asks nothing while the
// window's owner has the focus (Qt counts an owned window as active then), which leaves a box
// over a clicked, blocked main window without the keyboard.
void activate(QWidget* window) {
  window->raise();
  if (QWindow* handle = window->windowHandle()) {
    handle->requestActivate();  // deferred by Qt until X has mapped the window
  } else {
    window->activateWindow();
  }
}

void minimise(QWidget* window) {
  if (!window->isMinimized()) window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

const char* const kFollowOwnerName = "followOwner";

class FollowOwner final : public QObject {
 public:
  explicit FollowOwner(QWidget* window) : QObject(window), window_(window) {
    setObjectName(kFollowOwnerName);
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowStateChange &&
        window_->isMinimized()) {
      QWidget* top = topOfChain(window_);
      if (top != window_ && top->isVisible()) minimise(top);
    }
    return false;
  }

 private:
  QWidget* window_;
};

// A window manager may bring back a chain that the seller (through a task bar or pager) asked
// it to minimise before the program saw the chain leave: openbox, while it animates the
// minimise, maps the chain again for a dialog of it that it gets to map meanwhile. So the
// program keeps the chain minimised, minimising again any window of it that is back on the
// screen (or that shows up, still being opened as the seller put the chain away), until a
// while after its last window was mapped, unless the seller brings the chain back first (the
// notification area, a task bar or pager).
constexpr std::chrono::milliseconds kKeepPutAwayRetry{100};
// Left to the window manager first: a second minimise asked while it still animates the first
// may leave the chain half away.
constexpr std::chrono::milliseconds kKeepPutAwayGrace{400};
constexpr std::chrono::seconds kKeepPutAwaySettle{3};
constexpr std::chrono::seconds kKeepPutAwayAtMost{10};

class SellersMinimise final : public QObject {
 public:
  static constexpr const char* kName = "sellersMinimise";

  explicit SellersMinimise(std::unique_ptr<WindowManagerRequests> requests)
      : QObject(qApp), requests_(std::move(requests)) {
    setObjectName(kName);
    auto* notifier = new QSocketNotifier(requests_->Fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { takeRequests(); });
    connect(&keep_, &QTimer::timeout, this, [this] { keepPutAway(); });
    takeRequests();
  }

  static SellersMinimise* Find() {
    return qApp->findChild<SellersMinimise*>(kName, Qt::FindDirectChildrenOnly);
  }

  // The window is one the seller put away and the program keeps minimised.
  bool Keeps(const QWidget* window) const {
    return keep_.isActive() && top_ && (window == top_ || depthUnder(window, top_) > 0);
  }

  // The seller brings the chain back: its windows are no longer kept minimised.
  void Release() { stop(); }

  WindowManagerRequests& Requests() { return *requests_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (framedWindowMapped(watched, event)) {
      until_ = std::min(std::max(until_, CurrentClock().Now() + kKeepPutAwaySettle), latest_);
    }
    return false;
  }

 private:
  void takeRequests() {
    for (const WindowManagerRequest& request : requests_->Take()) {
      QWidget* window = chainWindowOf(request.window);
      if (!window) continue;
      QWidget* top = topOfChain(window);
      if (request.kind == WindowManagerRequest::Kind::ActivateFromPager) {
        if (Keeps(top)) stop();
        continue;
      }
      if (Keeps(top)) continue;  // kept already (the program's own minimise comes back here too)
      top_ = top;
      const Clock::TimePoint now = CurrentClock().Now();
      from_ = now + kKeepPutAwayGrace;
      until_ = now + kKeepPutAwaySettle;
      latest_ = now + kKeepPutAwayAtMost;
      if (!keep_.isActive()) {
        qApp->installEventFilter(this);
        keep_.start(kKeepPutAwayRetry);
      }
    }
  }

  void keepPutAway() {
    const Clock::TimePoint now = CurrentClock().Now();
    if (now >= until_) {
      stop();
      return;
    }
    if (now < from_) return;
    if (!top_) {
      stop();
      return;
    }
    // The top first: minimised, it takes the windows it owns along (and a main window goes
    // into the notification area). A dialog that the program was still opening as the seller
    // put the chain away shows up after it: it goes too.
    std::vector<QWidget*> chain{top_};
    for (QWidget* owned : OwnedWindows(top_)) chain.push_back(owned);
    for (QWidget* window : chain) {
      QWindow* handle = window->windowHandle();
      if (!window->isVisible() || !handle || !handle->isExposed()) continue;
      if (!window->isMinimized()) {
        minimise(window);
      } else {
        // Minimised as Qt has it, though on the screen: a minimise asked before the window
        // manager took the window on is lost, and Qt would not ask again.
        requests_->AskMinimise(static_cast<std::uint32_t>(handle->winId()));
      }
    }
  }

  void stop() {
    keep_.stop();
    top_ = nullptr;
    qApp->removeEventFilter(this);
  }

  static QWidget* chainWindowOf(std::uint32_t id) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && isChainWindow(w) && w->windowHandle() &&
          w->windowHandle()->winId() == id) {
        return w;
      }
    }
    return nullptr;
  }

  std::unique_ptr<WindowManagerRequests> requests_;
  QTimer keep_;
  QPointer<QWidget> top_;  // the chain's top
  Clock::TimePoint from_;
  Clock::TimePoint until_;
  Clock::TimePoint latest_;
};

bool keptPutAway(const QWidget* window) {
  const SellersMinimise* watch = SellersMinimise::Find();
  return watch && watch->Keeps(window);
}

// The window manager may refuse a request whose time is not newer than the seller's last
// click or key in the window holding the keyboard, and it gives the keyboard to each window it
// maps, however late it gets to it: an owner brought back from the tray, mapped after this
// window, takes the keyboard away. So the request asks again whenever the window lacks the
// keyboard, until a while after the last window of the program was mapped.
constexpr std::chrono::milliseconds kActivateRetry{100};
constexpr std::chrono::seconds kActivateSettle{3};
const char* const kKeyboardRequestName = "keyboardRequest";

// Asks for the keyboard for the window, and again for a while until it keeps it.
class KeyboardRequest final : public QObject {
 public:
  explicit KeyboardRequest(QWidget* window) : QObject(window), window_(window) {
    setObjectName(kKeyboardRequestName);
    connect(&retry_, &QTimer::timeout, this, [this] {
      if (!window_->isVisible() || putAway() || coveredByAnotherModal() ||
          CurrentClock().Now() >= until_) {
        stop();
      } else if (!holdsKeyboard()) {
        activate(window_);
      }
    });
  }

  static KeyboardRequest* Of(QWidget* window) {
    auto* request =
        window->findChild<KeyboardRequest*>(kKeyboardRequestName, Qt::FindDirectChildrenOnly);
    return request ? request : new KeyboardRequest(window);
  }

  void Start() {
    if (putAway()) return;
    activate(window_);
    until_ = CurrentClock().Now() + kActivateSettle;
    if (retry_.isActive()) return;
    qApp->installEventFilter(this);
    retry_.start(kActivateRetry);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (framedWindowMapped(watched, event)) {
      until_ = std::max(until_, CurrentClock().Now() + kActivateSettle);
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
      // The seller's own click or key in another window puts the keyboard where the seller
      // chose.
      auto* target = qobject_cast<QWidget*>(watched);
      if (target && target->window() != window_) stop();
    }
    return false;
  }

 private:
  void stop() {
    retry_.stop();
    qApp->removeEventFilter(this);
  }

  // The window or one of its owners is minimised: the seller put the chain away, and a
  // request would bring it back (the window manager maps a window it is asked to activate).
  bool putAway() const {
    for (const QWidget* w = window_; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
      if (w->isMinimized() || keptPutAway(w)) return true;
    }
    return false;
  }

  // A window that this one owns opened modal over it meanwhile (the box after a question)
  // takes the keyboard for itself; asking on would take it away.
  bool coveredByAnotherModal() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window_ || !modal->isVisible()) return false;
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget()) {
      if (owner == window_) return true;
    }
    return false;
  }

  bool holdsKeyboard() const {
    return window_->windowHandle() && QGuiApplication::focusWindow() == window_->windowHandle();
  }

  QWidget* window_;
  QTimer retry_;
  Clock::TimePoint until_;
};

// The innermost modal window over the window: of the shown modal windows that it owns,
// directly or through one another, the one opened last when it is one of them, else the
// deepest; followed down to one that owns no other.
QWidget* innermostModalOver(QWidget* window) {
  std::vector<QWidget*> modals;
  for (QWidget* owned : OwnedWindows(window)) {
    if (owned->isModal()) modals.push_back(owned);
  }
  if (modals.empty()) return nullptr;
  QWidget* last = QApplication::activeModalWidget();
  QWidget* innermost =
      std::find(modals.begin(), modals.end(), last) != modals.end() ? last : modals.back();
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (QWidget* modal : modals) {
      if (depthUnder(modal, innermost) > 0) {
        innermost = modal;
        deeper = true;
        break;
      }
    }
  }
  return innermost;
}

// A window that a modal window blocks never keeps the keyboard, as under Win32: clicked by the
// seller (its frame or inside), or given the keyboard by the window manager as it maps the
// chain again, it hands the keyboard to the innermost modal window over it, whose own focused
// control (a box's default button) takes the keys.
class BlockedWindowsHandOver final : public QObject {
 public:
  BlockedWindowsHandOver() : QObject(qApp) {
    setObjectName(kHandOverName);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [](QWindow* focused) {
      QWidget* blocked = focused ? widgetOf(focused) : nullptr;
      QWidget* modal = blocked ? innermostModalOver(blocked) : nullptr;
      if (!modal) return;
      // After Qt has taken the change in.
      QTimer::singleShot(0, modal, [modal] {
        if (modal->isVisible()) KeyboardRequest::Of(modal)->Start();
      });
    });
  }

  static constexpr const char* kHandOverName = "blockedWindowsHandOver";

 private:
  static QWidget* widgetOf(QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->windowHandle() == window) return isChainWindow(w) ? w : nullptr;
    }
    return nullptr;
  }
};

class ActivateOnShow final : public QObject {
 public:
  explicit ActivateOnShow(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) KeyboardRequest::Of(window_)->Start();
    return false;
  }

 private:
  QWidget* window_;
};
}  // namespace

std::vector<QWidget*> OwnedWindows(QWidget* owner) {
  std::vector<std::pair<int, QWidget*>> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !isChainWindow(w)) continue;
    if (const int depth = depthUnder(w, owner); depth > 0) found.emplace_back(depth, w);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QWidget*> windows;
  for (const auto& entry : found) windows.push_back(entry.second);
  return windows;
}

void RestoreWithOwnedWindows(QWidget* window, BroughtBackBy by) {
  SellersMinimise* watch = SellersMinimise::Find();
  if (watch && by == BroughtBackBy::WindowManager && watch->Keeps(topOfChain(window))) return;
  if (watch && by == BroughtBackBy::Seller) watch->Release();
  std::vector<QWidget*> chain{window};
  for (QWidget* owned : OwnedWindows(window)) chain.push_back(owned);
  for (QWidget* w : chain) {
    // A window hidden while minimised keeps that state until it comes back here; one that
    // the window manager iconified is mapped again by clearing it.
    if (w->isMinimized()) {
      if (watch && !w->isVisible() && w->windowHandle()) {
        watch->Requests().MapNextAsNormal(static_cast<std::uint32_t>(w->windowHandle()->winId()));
      }
      w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
    w->show();
    w->raise();
  }
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* innermost =
      std::find(chain.begin(), chain.end(), modal) != chain.end() ? modal : chain.back();
  // Kept asking: a window that stayed on the screen is not mapped again, and the window
  // manager would give the keyboard to the owner mapped after it.
  KeyboardRequest::Of(innermost)->Start();
}

void MinimiseOwnedWindows(QWidget* owner) {
  for (QWidget* owned : OwnedWindows(owner)) minimise(owned);
}

void ActivateWhenShown(QWidget* window) { new ActivateOnShow(window); }

void GiveKeyboardTo(QWidget* window) {
  if (window->isVisible() && !window->isMinimized()) KeyboardRequest::Of(window)->Start();
}

void WatchSellersMinimise() {
  if (SellersMinimise::Find() || QGuiApplication::platformName() != "xcb") return;
  // Qt's own connection is given the display by $DISPLAY as well.
  if (auto requests = WindowManagerRequests::Open(nullptr)) new SellersMinimise(std::move(requests));
}

void JoinOwnerChain(QWidget* modal) {
  WatchSellersMinimise();
  if (!modal->findChild<QObject*>(kFollowOwnerName, Qt::FindDirectChildrenOnly)) {
    new FollowOwner(modal);
  }
  if (!qApp->findChild<QObject*>(BlockedWindowsHandOver::kHandOverName,
                                 Qt::FindDirectChildrenOnly)) {
    new BlockedWindowsHandOver;
  }
}
