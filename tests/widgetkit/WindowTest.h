// Window tests: GoogleTest fixtures over one QApplication per test program, made on the main
// thread when the first window test starts (so listing the tests needs no display). Under
// scripts/test.sh the display is an Xvfb server at a fixed DPI; without DISPLAY the fixture
// falls back to Qt's offscreen platform. The fixture starts widgetkit (font, UI-thread bridge)
// and puts in force message boxes that go through the bridge to a scripted presenter, so a
// test answers questions in advance and reads back every box shown.
//
// Drive windows through their controls, found by objectName (FindControl), with Qt Test
// (QTest::mouseClick, QTest::keyClick, QSignalSpy); wait for asynchronous effects with
// WaitUntil; look at a window through SaveScreenshot.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/ScriptedMessageBoxes.h"
#include "widgetkit/UiMessageBoxes.h"

// The program's QApplication, made on first use (main thread only).
QApplication& TestApplication();

// Processes events until the condition holds or the timeout passes; gives the condition.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs act once on the next modal window (a dialog's exec() or a real message box), from a
// timer inside the modal's own event loop; gives up after the timeout. Call it before the
// code that opens the modal window.
void WhenModalShown(std::function<void(QWidget*)> act,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Writes a PNG of the widget (shown if it was not) to <build folder>/screenshots/<name>.png and
// gives the path ("" when it could not be written). A window on an X display is taken from the
// X server, as it is on the screen (ImageMagick's import); anything else from grab().
std::string SaveScreenshot(QWidget* widget, const std::string& name);

// Real input as a seller gives it: xdotool clicks, text and keys at screen positions on the
// test's X display, delivered by the X server like a mouse's and a keyboard's. Available only
// on an X display (tests skip without one). Each call waits until Qt has taken the input in
// (the release of the button or key) and gives false when there is no X display or the input
// did not arrive; a failed xdotool also fails the test.
bool RealInputAvailable();
// A left (1) or right (3) click at the screen position.
bool RealClick(const QPoint& global, int button = 1);
// A click at the point of the widget (its centre by default), where X shows the widget.
bool RealClick(QWidget* widget, int button = 1, QPoint at = QPoint(-1, -1));
// Types the text (plain ASCII) into the window that has the keyboard.
bool RealType(const std::string& text);
// Presses keys by their X names, blank-separated ("Tab", "Return", "ctrl+v").
bool RealKeys(const std::string& keys);
// Moves the pointer to the point of the widget (its centre by default), where X shows the
// widget, without a click: what a seller does to read a tool tip. False when there is no X
// display or the pointer did not get there.
bool RealPoint(QWidget* widget, QPoint at = QPoint(-1, -1));
// The tool tip that the application shows, once one with text comes up within the timeout;
// "" when none does.
std::string ShownToolTip(std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The share (0 to 1) of the pixels of the area (in the window's coordinates) that X shows in a
// colour that the test accepts, read from a screenshot of the window saved under the name; -1
// when there is no screenshot.
double ShareOnScreen(QWidget* window, const QRect& area, const std::function<bool(QColor)>& accept,
                     const std::string& name);

// Where X shows the window with the id (decimal, as QWindow::winId gives it): its absolute
// place and size as xwininfo reads them; empty while X does not show it.
QRect XWindowPlace(const std::string& id);

// The enabled, visible controls of the window that a click at their centre would not reach,
// each as "name under name" (the widget there instead): another widget lies over them. Every
// page of every tab widget is looked at in turn. Empty when nothing is covered.
std::vector<std::string> CoveredControls(QWidget* window);

// The child of the window with the object name and the type; fails the test when missing.
template <class T>
T* FindControl(QWidget* window, const QString& name) {
  T* control = window->findChild<T*>(name);
  EXPECT_NE(control, nullptr) << "no control named " << name.toStdString();
  return control;
}

// What every window test holds for its life, whatever its other fixture: the application and
// the UI-thread bridge running, the scripted boxes in force.
class WindowTestSession {
 protected:
  WindowTestSession();
  ~WindowTestSession();

  // Lets what the test handed to the UI thread finish, and the windows it released go.
  static void FinishUiWork();

  // The boxes every window of the test shows, answered from boxes.Answer(...).
  ScriptedMessageBoxes boxes;
  UiMessageBoxes uiBoxes{boxes};
};

class WindowTest : public testing::Test, public WindowTestSession {
 protected:
  static void SetUpTestSuite();
};
