#include "tests/widgetkit/WindowTest.h"

#include <QDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <thread>

#include "channels/MessageBox.h"
#include "widgetkit/Controls.h"
#include "widgetkit/UiThread.h"

namespace {
// scripts/test.sh runs several X servers and lets ctest hand each test one of them
// ("id:<display number>,slots:1").
void UseAssignedDisplay() {
  const char* assigned = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY");
  if (!assigned) return;
  const std::string spec = assigned;
  const size_t start = spec.find("id:");
  if (start == std::string::npos) return;
  const std::string number = spec.substr(start + 3, spec.find(',', start) - start - 3);
  setenv("DISPLAY", (":" + number).c_str(), 1);
}
}  // namespace

QApplication& TestApplication() {
  static QApplication* app = [] {
    UseAssignedDisplay();
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // WebEngine wants contexts shared before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "windowtest";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);  // lives as long as the process
    StartupWidgetkit();
    return made;
  }();
  return *app;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void WhenModalShown(std::function<void(QWidget*)> act, std::chrono::milliseconds timeout) {
  auto* poll = new QTimer(QCoreApplication::instance());
  const QWidget* before = QApplication::activeModalWidget();
  const auto end = std::chrono::steady_clock::now() + timeout;
  QObject::connect(poll, &QTimer::timeout, [poll, before, end, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      poll->deleteLater();
      poll->stop();
      act(modal);
    } else if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "no modal window came up";
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(5);
}

std::string SaveScreenshot(QWidget* widget, const std::string& name) {
  if (!widget->isVisible()) widget->show();
  if (!QTest::qWaitForWindowExposed(widget->window())) return "";
  QCoreApplication::processEvents();
  const QString folder = TIDEWELL_SCREENSHOT_DIR;
  if (!QDir().mkpath(folder)) return "";
  const QString path = folder + "/" + QString::fromStdString(name) + ".png";
  return widget->grab().save(path, "PNG") ? path.toStdString() : "";
}

void WindowTest::SetUpTestSuite() { TestApplication(); }

WindowTest::WindowTest() {
  TestApplication();
  StartUiThreadBridge();  // again, after a test that let the UI quit
  SetCurrentMessageBoxes(&uiBoxes);
}

WindowTest::~WindowTest() {
  // Let what the test handed to the UI thread finish while the boxes still exist.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SetCurrentMessageBoxes(nullptr);
}
