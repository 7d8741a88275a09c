// Long work of the dialogs (network posts, bulk imports, waits for the settings file) off the
// UI thread: the work runs on a thread of its own, then done runs on the UI thread through the
// bridge (widgetkit/UiThread.h), but only while the receiver still exists, so a dialog closed
// meanwhile is never touched. Called on the UI thread. The work must not touch widgets; a
// failure that escapes it is traced, and done still runs, so the dialog never stays busy.
#pragma once

#include <QObject>
#include <deque>
#include <functional>

void RunInBackground(QObject* receiver, std::function<void()> work, std::function<void()> done);

// One window's background work, a step at a time in the order asked, so that a read asked
// after a write sees it. A step is made on the UI thread when its turn comes (so it reads the
// window as it is then), its work runs through RunInBackground, then its done on the UI
// thread, then the next step starts. A member of the receiver it is made with.
class BackgroundQueue {
 public:
  struct Step {
    std::function<void()> work;
    std::function<void()> done;
  };
  explicit BackgroundQueue(QObject* receiver) : receiver_(receiver) {}

  void Queue(std::function<Step()> makeStep);
  // Whether a step is running or waiting.
  bool Busy() const { return running_ || !waiting_.empty(); }

 private:
  void runNext();

  QObject* receiver_;
  std::deque<std::function<Step()>> waiting_;
  bool running_ = false;
};
