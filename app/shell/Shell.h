// The program's life once the modules have started: the Qt application, the application
// icon, the notification-area icon with its menu and balloon, the main window with its close
// question, the message loop, and the two ways out ("退出" without a question, closing the
// main window after one). UI thread (the thread that started the process), except Exit's
// repeating thread.
#pragma once

#include <string>

#include "app/shell/StoreStart.h"

// Steps 2 to 12 of the start-up; gives the exit code (0) once the message loop has ended.
// A failure while building the icons or the main window is one log line and exit code 1.
// The objects made here are never destroyed: the caller ends the process without tearing
// down what other threads may still use. With the store waiting for another program's lock
// (TryStartStore), the window comes up with its menus off and the start is finished behind
// it. SIGTERM, SIGINT and SIGHUP end the loop as "退出" does; the desktop's logout stores
// what is pending when it asks.
int RunShell(int& argc, char** argv, StoreStart store = StoreStart::Started);

// A start that must not go on (another program holds this folder, the database cannot be
// used): where a window system is there, the text in a box titled "警告"; then exit code 1.
[[noreturn]] void RefuseStart(int& argc, char** argv, const std::string& text);

// The end of the process after RunShell: the ends of sends kept in memory are stored (within
// one busy wait) and pending settings saves are flushed, then the process ends with the code
// without running static destructors (other threads may still use what they reach).
[[noreturn]] void EndProcess(int code);

// "退出": a thread of its own hands quitMessageLoop to the UI thread every 0.1 s until the
// process ends; returns at once. A modal dialog open at that moment closes as if cancelled.
void Exit();
// On the UI thread: leaves the message loop (every nested loop with it) with exit code 0.
void quitMessageLoop();
