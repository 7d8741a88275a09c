// The window toolkit additions: Win32 style values (platform/WindowStyle.h) kept on a window
// and mapped onto Qt window flags, the desktop's size and centring on it, the main window made
// with chosen styles, and bringing a window to the front from any thread.
// UI thread, except SwitchToThisWindow.
#pragma once

#include <QMainWindow>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <utility>

#include "basekit/Error.h"
#include "platform/WindowStyle.h"

// The Qt window flags for a style pair (a top-level window of the type given: Qt::Window or
// Qt::Dialog): caption, system menu, minimise and maximise boxes as given; the tool-window
// style makes a Qt::Tool dialog kept off the task bar; a pop-up without caption is frameless.
Qt::WindowFlags WindowFlagsForStyle(uint32_t style, uint32_t exStyle, Qt::WindowType type);

// The style pair a window was given (a dialog not yet given one: kStyleDialog and
// kExStyleDialogModalFrame | kExStyleControlParent; any other window kStyleOverlappedWindow
// and kExStyleControlParent).
std::pair<uint32_t, uint32_t> GetWindowStyle(const QWidget* window);
// Gives the window the style pair: its flags as WindowFlagsForStyle says; without a sizing
// frame its present size becomes fixed; a pop-up with a border gets a one-pixel frame. A shown
// window stays shown.
void SetWindowStyle(QWidget* window, uint32_t style, uint32_t exStyle);
// The management dialogs' change once they are built: the sizing frame cleared, the
// tool-window style added.
void MakeFixedToolDialog(QWidget* dialog);

// The desktop's size in pixels (the primary screen, whole).
QSize GetDesktopSize();
// Moves the window's outer frame to ((dw - w) / 2, (dh - h) / 2), truncated toward zero: a
// window larger than the desktop gets a negative x or y.
void SetWindowToDesktopCenter(QWidget* window);

// The frame moved by the least that puts it wholly inside the area; one larger than the area
// keeps its top-left corner at the area's.
QRect MovedInside(const QRect& frame, const QRect& area);
// Where the window, not shown yet, goes so that its outer frame, meant to stand at the corner
// given, lies wholly on the screen that holds the owner (its area free of docks and panels);
// the window manager's frame is taken to be as thick as the owner's.
QPoint OnOwnersScreen(const QWidget* window, const QWidget* owner, QPoint frameTopLeft);

// Gives an existing main window the toolkit's parts (menu bar, tool bar, status bar) and the
// style pair; 0 selects kStyleOverlappedWindow and kExStyleControlParent.
void InitMainWindowWithStyle(QMainWindow* window, uint32_t style, uint32_t exStyle);
// A new main window so made (the caller owns it), or an error and none.
std::pair<QMainWindow*, Err> NewMainWindowWithStyle(uint32_t style, uint32_t exStyle);

// Shows the window, restores it when minimised, raises it, and brings back the windows it owns
// over it with the innermost active (widgetkit/OwnerChain.h). Callable from any
// thread: it runs on the UI thread (at once there, else posted), and does nothing once the
// window is gone.
void SwitchToThisWindow(QWidget* window);
