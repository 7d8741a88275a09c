/*
 * Keeps a window's style pair as two dynamic properties and turns it into Qt window flags, size
 * limits and, for pop-ups with a border, a child frame that follows the window's size.
 * GetWindowStyle reads the pair back, with defaults by window type, so MakeFixedToolDialog can
 * edit the current pair and hand it to SetWindowStyle. The other functions place windows on the
 * desktop or the owner's screen, build a main window, and raise a window on the UI thread.
 */
#include "widgetkit/WindowToolkit.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVariant>

#include "widgetkit/OwnerChain.h"
#include "widgetkit/UiThread.h"

namespace {
// Only SetWindowStyle writes these two properties; GetWindowStyle takes a missing style property
// to mean no pair was given yet.
const char* const kStyleProperty = "tidewellWindowStyle";
const char* const kExStyleProperty = "tidewellWindowExStyle";
const char* const kBorderName = "windowBorder";

// The one-pixel border of a frameless pop-up, kept over the whole window behind its controls.
class WindowBorder final : public QFrame {
 public:
  explicit WindowBorder(QWidget* window) : QFrame(window) {
    setObjectName(kBorderName);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Watching the window's own events lets the border refit when the window is resized or shown,
    // or gains a child.
    window->installEventFilter(this);
    Fit();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                                event->type() == QEvent::ChildAdded)) {
      Fit();
    }
    // Returning false never consumes the event, so the window still handles it.
    return false;
  }

 private:
  void Fit() {
    setGeometry(parentWidget()->rect());
    // lower() puts the border behind the other children, and with mouse events passing through it
    // the controls stay usable.
    lower();
  }
};
}  // namespace

Qt::WindowFlags WindowFlagsForStyle(uint32_t style, uint32_t exStyle, Qt::WindowType type) {
  const WindowFrame frame = DescribeWindowStyle(style, exStyle);
  Qt::WindowFlags flags = frame.ToolWindow ? Qt::Tool : type;
  // The early return leaves out CustomizeWindowHint and every title-bar hint.
  if (frame.Frameless) return flags | Qt::FramelessWindowHint;
  // With CustomizeWindowHint, Qt shows only the title-bar parts asked for by the hints below.
  flags |= Qt::CustomizeWindowHint;
  if (frame.Caption) flags |= Qt::WindowTitleHint;
  if (frame.SystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (frame.MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (frame.MaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

std::pair<uint32_t, uint32_t> GetWindowStyle(const QWidget* window) {
  const QVariant style = window->property(kStyleProperty);
  if (style.isValid()) return {style.toUInt(), window->property(kExStyleProperty).toUInt()};
  if (window->windowType() == Qt::Dialog) {
    return {kStyleDialog, kExStyleDialogModalFrame | kExStyleControlParent};
  }
  return {kStyleOverlappedWindow, kExStyleControlParent};
}

void SetWindowStyle(QWidget* window, uint32_t style, uint32_t exStyle) {
  const bool shown = window->isVisible();
  // Qt::Tool is folded into Qt::Dialog because WindowFlagsForStyle derives Qt::Tool from the style
  // alone.
  const Qt::WindowType type = window->windowType() == Qt::Dialog || window->windowType() == Qt::Tool
                                  ? Qt::Dialog
                                  : Qt::Window;
  window->setProperty(kStyleProperty, style);
  window->setProperty(kExStyleProperty, exStyle);
  // setWindowFlags hides a visible window, which is why visibility is read first and restored at
  // the end.
  window->setWindowFlags(WindowFlagsForStyle(style, exStyle, type));
  const WindowFrame frame = DescribeWindowStyle(style, exStyle);
  if (frame.Resizable) {
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    // The size at this moment is what gets fixed, so the window should be sized before its style
    // is set.
    window->setFixedSize(window->size());
  }
  // Looking the border up by name among direct children keeps at most one border per window.
  QWidget* border = window->findChild<QWidget*>(kBorderName, Qt::FindDirectChildrenOnly);
  if (frame.ThinBorder && !border) new WindowBorder(window);
  if (!frame.ThinBorder) delete border;
  if (shown) window->show();
}

void MakeFixedToolDialog(QWidget* dialog) {
  const auto [style, exStyle] = GetWindowStyle(dialog);
  SetWindowStyle(dialog, style & ~kStyleSizingFrame, exStyle | kExStyleToolWindow);
}

QSize GetDesktopSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(0, 0);
}

void SetWindowToDesktopCenter(QWidget* window) {
  const QSize desktop = GetDesktopSize();
  const QSize outer = window->frameGeometry().size();
  // A 1920x1080 desktop and an 800x600 frame give (560, 240).
  window->move((desktop.width() - outer.width()) / 2, (desktop.height() - outer.height()) / 2);
}

QRect MovedInside(const QRect& frame, const QRect& area) {
  QRect moved = frame;
  // Right and bottom are clamped before left and top so an oversized frame ends at the area's
  // top-left. With the area 100 wide from x 0, a frame 150 wide at x 20 goes to x -50, then to 0.
  if (moved.right() > area.right()) moved.moveRight(area.right());
  if (moved.bottom() > area.bottom()) moved.moveBottom(area.bottom());
  if (moved.left() < area.left()) moved.moveLeft(area.left());
  if (moved.top() < area.top()) moved.moveTop(area.top());
  return moved;
}

QPoint OnOwnersScreen(const QWidget* window, const QWidget* owner, QPoint frameTopLeft) {
  const QRect ownerFrame = owner->frameGeometry();
  // An owner pushed mostly off the screens still belongs to the one it was last on.
  const QScreen* screen = QGuiApplication::screenAt(ownerFrame.center());
  if (!screen) screen = owner->screen();
  if (!screen) return frameTopLeft;
  // An owner frame of 810x640 around an 800x600 client adds 10x40 to the window's size.
  const QSize frame = window->size() + (ownerFrame.size() - owner->geometry().size());
  return MovedInside(QRect(frameTopLeft, frame), screen->availableGeometry()).topLeft();
}

void InitMainWindowWithStyle(QMainWindow* window, uint32_t style, uint32_t exStyle) {
  // menuBar() and statusBar() create their bars on first call; the results are not needed here.
  window->menuBar();
  window->addToolBar("toolBar")->setObjectName("toolBar");
  window->statusBar();
  SetWindowStyle(window, style ? style : kStyleOverlappedWindow,
                 exStyle ? exStyle : kExStyleControlParent);
}

std::pair<QMainWindow*, Err> NewMainWindowWithStyle(uint32_t style, uint32_t exStyle) {
  auto* window = new QMainWindow;
  InitMainWindowWithStyle(window, style, exStyle);
  // No error is ever returned on this path.
  return {window, std::nullopt};
}

void SwitchToThisWindow(QWidget* window) {
  // The guarded pointer becomes null if the window is destroyed before a posted call runs.
  QPointer<QWidget> target(window);
  auto bringUp = [target] {
    if (target) RestoreWithOwnedWindows(target, BroughtBackBy::Seller);
  };
  if (IsUiThread()) {
    bringUp();
  } else {
    PostToUiThread(bringUp);
  }
}
