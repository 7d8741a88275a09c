// Long work of the dialogs (network posts, bulk imports, waits for the settings file) off the
// UI thread: the work runs on a thread of its own, then done runs on the UI thread through the
// bridge (widgetkit/UiThread.h), but only while the receiver still exists, so a dialog closed
// meanwhile is never touched. Called on the UI thread. The work must not touch widgets; a
// failure that escapes it is traced, and done still runs, so the dialog never stays busy.
#pragma once

#include <QObject>
#include <functional>

void RunInBackground(QObject* receiver, std::function<void()> work, std::function<void()> done);
