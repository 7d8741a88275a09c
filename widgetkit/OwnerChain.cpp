#include "widgetkit/OwnerChain.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {
// How many owners up the window reaches the owner; 0 when it is not owned by it.
int depthUnder(const QWidget* window, const QWidget* owner) {
  int depth = 0;
  for (const QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
    if (w == owner) return depth;
    ++depth;
  }
  return 0;
}

QWidget* topOfChain(QWidget* window) {
  QWidget* top = window;
  while (top->parentWidget()) top = top->parentWidget()->window();
  return top;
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
class ActivateOnShow final : public QObject {
 public:
  explicit ActivateOnShow(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      window_->raise();
      window_->activateWindow();  // Qt defers it until X has mapped the window
    }
    return false;
  }

 private:
  QWidget* window_;
};
}  // namespace

std::vector<QWidget*> OwnedWindows(QWidget* owner) {
  std::vector<std::pair<int, QWidget*>> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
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
  innermost->activateWindow();
}

void MinimiseOwnedWindows(QWidget* owner) {
  for (QWidget* owned : OwnedWindows(owner)) minimise(owned);
}

void ActivateWhenShown(QWidget* window) { new ActivateOnShow(window); }

void MinimiseWithOwner(QWidget* window) {
  if (!window->findChild<QObject*>(kFollowOwnerName, Qt::FindDirectChildrenOnly)) {
    new FollowOwner(window);
  }
}
