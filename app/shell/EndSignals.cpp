/*
 * Routes SIGTERM, SIGINT and SIGHUP into the event loop through a self-pipe. The handler writes
 * one byte, and a socket notifier on the read end runs end on the UI thread.
 */
#include "app/shell/EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "basekit/Log.h"

namespace {
int signalPipe[2] = {-1, -1};

void onEndSignal(int) {
  // errno is restored because the write may change it under the interrupted code.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);  // full pipe: one is there
  errno = saved;
}
}  // namespace

void EndOnSignals(QObject* parent, std::function<void()> end) {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    LogLine("the end signals cannot be watched: pipe failed");
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [end = std::move(end)] {
    char bytes[64];
    // Drains all bytes pending in the non-blocking pipe, so signals that arrive together lead to
    // one call of end.
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    LogLine("asked to end by a signal");
    end();
  });
  struct sigaction action = {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}
