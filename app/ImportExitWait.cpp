#include "app/ImportExitWait.h"

#include <QCoreApplication>
#include <QWidget>

#include <thread>

#include "app/ItemImportJob.h"
#include "basekit/Log.h"
#include "service/StatusBar.h"

void FinishImportBeforeExit(QWidget* window, std::chrono::milliseconds bound) {
  if (!ItemImportRunning()) return;
  SetExitAwaitsImport();
  if (window) window->setEnabled(false);
  SetStatusBarText(kExitAwaitsImportText);
  LogLine("exit: waiting for the running card-item import to be stored");
  // The loop has ended, so events are handled here: the status bar paints the import's
  // progress, and the quit requests still arriving find no loop to end.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (ItemImportRunning() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QCoreApplication::processEvents();
  if (ItemImportRunning())
    LogLine("exit: the card-item import did not end in time and is not stored");
}
