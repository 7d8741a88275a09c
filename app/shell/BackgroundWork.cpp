#include "app/shell/BackgroundWork.h"

#include <QPointer>
#include <exception>
#include <memory>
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
