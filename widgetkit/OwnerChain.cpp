#include "widgetkit/OwnerChain.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>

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
bool isChainWindow(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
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

// The window manager may refuse a request whose time is not newer than the seller's last
// click or key in the window holding the keyboard, or give the keyboard to a window mapped
// after it; the times of the events the mapping brings make a repeated request newer.
constexpr std::chrono::milliseconds kActivateRetry{100};
constexpr int kActivateTries = 20;
const char* const kKeyboardRequestName = "keyboardRequest";

// Asks for the keyboard for the window, and again for a moment until it holds it.
class KeyboardRequest final : public QObject {
 public:
  explicit KeyboardRequest(QWidget* window) : QObject(window), window_(window) {
    setObjectName(kKeyboardRequestName);
    connect(&retry_, &QTimer::timeout, this, [this] {
      if (holdsKeyboard() || !window_->isVisible() || coveredByAnotherModal() ||
          ++tries_ >= kActivateTries) {
        retry_.stop();
        return;
      }
      activate(window_);
    });
  }

  static KeyboardRequest* Of(QWidget* window) {
    auto* request =
        window->findChild<KeyboardRequest*>(kKeyboardRequestName, Qt::FindDirectChildrenOnly);
    return request ? request : new KeyboardRequest(window);
  }

  void Start() {
    activate(window_);
    tries_ = 0;
    retry_.start(kActivateRetry);
  }

 private:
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
  int tries_ = 0;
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

void RestoreWithOwnedWindows(QWidget* window) {
  std::vector<QWidget*> chain{window};
  for (QWidget* owned : OwnedWindows(window)) chain.push_back(owned);
  for (QWidget* w : chain) {
    // A window hidden while minimised keeps that state until it comes back here; one that
    // the window manager iconified is mapped again by clearing it.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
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

void MinimiseWithOwner(QWidget* window) {
  if (!window->findChild<QObject*>(kFollowOwnerName, Qt::FindDirectChildrenOnly)) {
    new FollowOwner(window);
  }
}
