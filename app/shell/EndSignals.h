// The signals that ask a program to end (SIGTERM from a shutdown or `kill`, SIGINT from a
// terminal's Ctrl+C, SIGHUP from a closed terminal) end it as "退出" does, through the event
// loop, so that what is pending is stored first. The handler only writes a byte to a pipe that
// the UI thread watches; nothing else runs inside it. UI thread, once the application exists.
#pragma once

#include <functional>

class QObject;

// From now on each of those signals runs `end` on the UI thread (parent: the application).
void EndOnSignals(QObject* parent, std::function<void()> end);
