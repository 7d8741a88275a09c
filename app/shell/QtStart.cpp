/*
 * Builds the QApplication with Qt's messages held back while its platform starts: a fatal one ends
 * the process with a single log line, and the rest are replayed to the previous handler once
 * construction returns.
 */
#include "app/shell/QtStart.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "basekit/Log.h"

namespace {
// A message Qt gave while its platform started, kept until it is known to have started.
struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};
std::vector<HeldMessage> held;

void holdWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) EndWithoutDisplay();  // Qt would abort when this returns
  // Null context strings become empty, and the texts are copied so they can be replayed after this
  // call returns.
  held.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                  context.category ? context.category : "", context.line, text});
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

bool WindowSystemNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!envValue(name).empty()) return true;
  }
  return false;
}

void EndWithoutDisplay() {
  const std::string display = envValue("DISPLAY");
  if (!WindowSystemNamed()) {
    LogLine("cannot start: no display (DISPLAY is not set)");
  } else {
    // With DISPLAY unset, the WAYLAND_DISPLAY value is logged instead; it is empty when only
    // QT_QPA_PLATFORM is set.
    const std::string named = display.empty() ? envValue("WAYLAND_DISPLAY") : display;
    LogLine("cannot start: the display " + named + " cannot be opened");
  }
  std::_Exit(1);
}

QApplication* MakeApplication(int& argc, char** argv) {
  const QtMessageHandler qtHandler = qInstallMessageHandler(holdWhileStarting);
  auto* app = new QApplication(argc, argv);
  // Restores the earlier handler, so the replayed messages and any later ones go through it.
  qInstallMessageHandler(qtHandler);
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                                     m.category.c_str());
    qt_message_output(m.type, context, m.text);
  }
  held.clear();
  return app;
}
