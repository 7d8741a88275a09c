/*
 * Holds the exit until a running import ends or the bound passes. The window is disabled, and
 * events are pumped so the status label keeps showing the progress; the outcome is logged either
 * way.
 */
#include "app/items/ImportExitWait.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <string>
#include <thread>

#include "app/items/ItemImportJob.h"
#include "basekit/Log.h"

namespace {
constexpr const char* kExitAwaitsImportText = "（导入完成后程序将退出）";
}  // namespace

void FinishImportBeforeExit(QWidget* window, QLabel* status, std::chrono::milliseconds bound) {
  if (!ItemImportRunning()) return;
  // The window is disabled before the loop, so the events handled below cannot deliver input to
  // it.
  if (window) window->setEnabled(false);
  LogLine("exit: waiting for the running card-item import to be stored");
  auto show = [status](const std::string& text) {
    if (status) status->setText(QString::fromStdString(text));
  };
  // The loop has ended, so events are handled here: the label is painted, and the quit
  // requests still arriving find no loop to end.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Each pass shows the progress, handles events for up to 50 ms and sleeps 20 ms.
  while (ItemImportRunning() && std::chrono::steady_clock::now() < deadline) {
    const auto [stored, total] = ItemImportProgress();
    show(ItemImportProgressText(stored, total) + kExitAwaitsImportText);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Checking again after the loop tells a deadline apart from an import that has finished.
  if (ItemImportRunning()) {
    LogLine("exit: the card-item import did not end in time and is not stored");
  } else {
    const auto [stored, total] = ItemImportProgress();
    show("卡密导入完成，共" + std::to_string(total) + "条。程序退出。");
    LogLine("exit: the card-item import is stored (" + std::to_string(stored) + " card items)");
  }
  // A last round of events paints the final text before the function returns.
  QCoreApplication::processEvents();
}
