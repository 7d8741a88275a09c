/*
 * Tests the window toolkit's translation of numeric window styles into Qt window flags, fixed
 * sizes and a drawn border, read back through GetWindowStyle, along with centring on the desktop,
 * moving a frame into an area and switching to a window from another thread. Every test runs under
 * the WindowTest fixture, which supplies the application and the UI-thread bridge. Windows live on
 * the stack or in a unique_ptr, so each one goes when its test ends.
 */
#include <QDialog>
#include <QFrame>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <future>

#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/WindowToolkit.h"

namespace {
class WindowToolkitTest : public WindowTest {};

// One row of the flag table. `type` is the type asked for and `made` the type expected after
// masking. Every bit of `present` must be set and every bit of `absent` clear.
struct FlagsCase {
  const char* name;
  uint32_t style;
  uint32_t exStyle;
  Qt::WindowType type;
  Qt::WindowType made;
  Qt::WindowFlags present;
  Qt::WindowFlags absent;
};

TEST_F(WindowToolkitTest, StylesMapOntoQtWindowFlags) {
  const FlagsCase cases[] = {
      {"main window", 0x00CA0000, 0x00000001, Qt::Window, Qt::Window,
       Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
           Qt::WindowCloseButtonHint,
       Qt::WindowMaximizeButtonHint | Qt::FramelessWindowHint},
      {"overlapped window", kStyleOverlappedWindow, kExStyleControlParent, Qt::Window, Qt::Window,
       Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
       Qt::FramelessWindowHint},
      {"management dialog", kStyleDialog & ~kStyleSizingFrame,
       kExStyleDialogModalFrame | kExStyleToolWindow, Qt::Dialog, Qt::Tool,
       Qt::WindowTitleHint | Qt::WindowCloseButtonHint,
       Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint},
      {"caption-less pop-up", 0x80800000, 0, Qt::Dialog, Qt::Dialog, Qt::FramelessWindowHint,
       Qt::WindowTitleHint},
  };
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Qt::WindowFlags flags = WindowFlagsForStyle(c.style, c.exStyle, c.type);
    // Masking with WindowType_Mask keeps only the type bits. So the management dialog, asked for
    // as Qt::Dialog, is checked to come out as Qt::Tool.
    EXPECT_EQ(flags & Qt::WindowType_Mask, c.made);
    EXPECT_EQ(flags & c.present, c.present);
    EXPECT_EQ(flags & c.absent, Qt::WindowFlags());
  }
}

TEST_F(WindowToolkitTest, TheMainWindowsStylesGiveAFixedWindowWithCaptionAndMinimiseBox) {
  auto [window, error] = NewMainWindowWithStyle(0x00CA0000, 0x00000001);
  ASSERT_FALSE(error);
  // The toolkit hands back a raw pointer, and the test takes ownership here so the window is
  // deleted at the end.
  std::unique_ptr<QMainWindow> owned(window);
  window->resize(300, 200);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The style is applied to the present size once more, as the main window does after its
  // controls are placed.
  SetWindowStyle(window, 0x00CA0000, 0x00000001);
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_TRUE(window->isVisible());
  EXPECT_NE(window->findChild<QMenuBar*>(), nullptr);
  EXPECT_NE(window->findChild<QToolBar*>(), nullptr);
  EXPECT_NE(window->findChild<QStatusBar*>(), nullptr);
  EXPECT_EQ(GetWindowStyle(window), std::make_pair(uint32_t{0x00CA0000}, uint32_t{1}));
}

// With both styles zero, the styles are expected to read back as the overlapped window and
// control-parent defaults, with the same type and maximum size as an untouched QMainWindow, so
// nothing is fixed.
TEST_F(WindowToolkitTest, ZeroStylesGiveTheToolkitsOwnMainWindow) {
  auto [window, error] = NewMainWindowWithStyle(0, 0);
  std::unique_ptr<QMainWindow> owned(window);
  QMainWindow plain;
  EXPECT_EQ(GetWindowStyle(window), std::make_pair(kStyleOverlappedWindow, kExStyleControlParent));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->windowType(), plain.windowType());
  EXPECT_EQ(window->maximumSize(), plain.maximumSize());
}

TEST_F(WindowToolkitTest, TheManagementDialogsChangeMakesAFixedToolDialog) {
  QWidget owner;
  QDialog dialog(&owner);
  dialog.resize(250, 210);
  // A plain QDialog with an owner is expected to read back as a dialog with the modal-frame and
  // control-parent extended styles before any change is made.
  EXPECT_EQ(GetWindowStyle(&dialog),
            std::make_pair(kStyleDialog, kExStyleDialogModalFrame | kExStyleControlParent));
  MakeFixedToolDialog(&dialog);
  const auto [style, exStyle] = GetWindowStyle(&dialog);
  EXPECT_EQ(style & kStyleSizingFrame, 0u);
  EXPECT_EQ(exStyle & kExStyleToolWindow, kExStyleToolWindow);
  EXPECT_EQ(dialog.windowType(), Qt::Tool);
  EXPECT_EQ(dialog.parentWidget(), &owner);
  // The fixed size is the one set by resize above, 250 by 210.
  EXPECT_EQ(dialog.minimumSize(), QSize(250, 210));
  EXPECT_EQ(dialog.maximumSize(), QSize(250, 210));
}

TEST_F(WindowToolkitTest, TheCaptionLessPopUpDrawsAThinBorder) {
  QDialog view;
  view.resize(400, 300);
  SetWindowStyle(&view, 0x80800000, 0);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
  auto* border = view.findChild<QFrame*>("windowBorder");
  ASSERT_NE(border, nullptr);
  // The border frame covers the whole client rectangle, one pixel wide.
  EXPECT_EQ(border->geometry(), view.rect());
  EXPECT_EQ(border->lineWidth(), 1);
  // Back to a captioned style: the border goes.
  SetWindowStyle(&view, kStyleDialog, 0);
  EXPECT_EQ(view.findChild<QFrame*>("windowBorder"), nullptr);
}

TEST_F(WindowToolkitTest, CentringOnTheDesktopTruncatesAndGoesNegativeForLargeWindows) {
  const QSize desktop = GetDesktopSize();
  ASSERT_GT(desktop.width(), 0);
  // The expected corner is the desktop size minus the outer frame, halved with C++ integer
  // division. On a 1280-wide desktop with no frame, 401 gives (1280-401)/2 = 439. The oversized
  // window gives -121/2 = -60, which truncates toward zero.
  for (const QSize size : {QSize(401, 301), QSize(desktop.width() + 121, desktop.height() + 77)}) {
    QWidget window;
    window.resize(size);
    SetWindowToDesktopCenter(&window);
    const QSize outer = window.frameGeometry().size();
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QPoint((desktop.width() - outer.width()) / 2, (desktop.height() - outer.height()) / 2));
  }
  QWidget large;
  large.resize(desktop.width() + 121, desktop.height() + 77);
  SetWindowToDesktopCenter(&large);
  EXPECT_LT(large.x(), 0);
  EXPECT_LT(large.y(), 0);
}

TEST_F(WindowToolkitTest, AFramePastAnEdgeIsMovedInByTheLeast) {
  // Each edge is moved by the least amount needed. Past the right, 1100+300 = 1400 overshoots 1280
  // by 120, so x becomes 980. A frame larger than the area is pinned to the area's top-left
  // (0,24), and its size is always kept.
  const QRect area(0, 24, 1280, 1000);
  const struct {
    const char* name;
    QRect frame;
    QPoint moved;
  } cases[] = {
      {"inside", {100, 100, 300, 300}, {100, 100}},
      {"past the left", {-300, 400, 300, 300}, {0, 400}},
      {"past the right", {1100, 400, 300, 300}, {980, 400}},
      {"over the top dock", {500, -250, 300, 300}, {500, 24}},
      {"past the bottom", {500, 1000, 300, 300}, {500, 724}},
      {"past a corner", {1200, 1000, 300, 300}, {980, 724}},
      {"larger than the area", {-50, -50, 1400, 1100}, {0, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect moved = MovedInside(c.frame, area);
    EXPECT_EQ(moved.topLeft(), c.moved);
    EXPECT_EQ(moved.size(), c.frame.size());
  }
}

TEST_F(WindowToolkitTest, SwitchingFromAnotherThreadRestoresAndShowsTheWindow) {
  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.showMinimized();
  // get() waits until the other thread has returned from SwitchToThisWindow. The window is still
  // minimised because the work is queued to the UI thread, and WaitUntil processes events until it
  // runs.
  std::async(std::launch::async, [&window] { SwitchToThisWindow(&window); }).get();
  EXPECT_TRUE(window.isMinimized());  // not yet: it runs on the UI thread
  ASSERT_TRUE(WaitUntil([&] { return !window.isMinimized(); }));
  EXPECT_TRUE(window.isVisible());

  window.hide();
  // Called on the UI thread, the switch acts before any event processing.
  SwitchToThisWindow(&window);  // on the UI thread: at once
  EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowToolkitTest, SwitchingToAWindowThatIsGoneDoesNothing) {
  // The switch is queued and then the window is deleted before the queue runs. The test passes
  // when processEvents returns normally; it has no expectations.
  auto* window = new QWidget;
  std::async(std::launch::async, [window] { SwitchToThisWindow(window); }).get();
  delete window;
  QCoreApplication::processEvents();
}
}  // namespace
