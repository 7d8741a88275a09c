#include "app/shell/BackgroundWork.h"

#include <QPointer>
#include <exception>
#include <memory>
#include <utility>
#include <thread>

#include "basekit/Log.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/UiThread.h"

void RunInBackground(QObject* receiver, std::function<void()> work, std::function<void()> done) {
  // Made and read on the UI thread only; the worker just carries it along.
  auto alive = std::make_shared<QPointer<QObject>>(receiver);
  std::thread([alive = std::move(alive), work = std::move(work), done = std::move(done)]() mutable {
    try {
      work();
    } catch (...) {
      LogLine("background work failed: " + std::string(FailureText(std::current_exception())));
    }
    PostToUiThread([alive = std::move(alive), done = std::move(done)] {
      if (*alive) done();
    });
  }).detach();
}

void BackgroundQueue::Queue(std::function<Step()> makeStep) {
  waiting_.push_back(std::move(makeStep));
  if (!running_) runNext();
}

void BackgroundQueue::runNext() {
  running_ = !waiting_.empty();
  if (!running_) return;
  std::function<Step()> makeStep = std::move(waiting_.front());
  waiting_.pop_front();
  Step step = makeStep();
  // Done runs only while the receiver, and so this queue, still exists.
  RunInBackground(receiver_, std::move(step.work), [this, done = std::move(step.done)] {
    done();
    runNext();
  });
}
