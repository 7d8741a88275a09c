// Making the Qt application of a process that shows windows. Where no window system can be
// reached (none named, or a display that cannot be opened) the program says so in one log
// line and ends with exit code 1, instead of Qt's multi-line message and abort. UI thread (the
// thread that started the process), before any other Qt object exists.
#pragma once

class QApplication;

// Whether the environment names a window system for Qt (an X display, a Wayland display or a
// Qt platform chosen by name).
bool WindowSystemNamed();

// One log line saying that no display is there, then exit code 1.
[[noreturn]] void EndWithoutDisplay();

// The application; where Qt's platform cannot start, EndWithoutDisplay. Qt's own messages
// while it starts are written only when it did start.
QApplication* MakeApplication(int& argc, char** argv);
