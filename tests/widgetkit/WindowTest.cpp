#include "tests/widgetkit/WindowTest.h"

#include <QDir>
#include <QPointer>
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
  const std::string resource = assigned;
  const size_t start = resource.find("id:");
  if (start == std::string::npos) return;
  const std::string number = resource.substr(start + 3, resource.find(',', start) - start - 3);
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

QApplication* theApplication = nullptr;

// The application ends with the test program, before the process exits: a browser's threads
// (the GPU thread drawing with Mesa among them) stop only when the application goes, and a
// process that exits with them still running crashes in the libraries' own clean-up.
class EndTestApplication final : public testing::Environment {
 public:
  void TearDown() override {
    if (!theApplication) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window left over (deleting one may delete others it owns).
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) windows.append(window);
    for (const QPointer<QWidget>& window : windows) delete window.data();
    delete theApplication;
    theApplication = nullptr;
  }
};
[[maybe_unused]] testing::Environment* const endTestApplication =
    testing::AddGlobalTestEnvironment(new EndTestApplication);
}  // namespace

QApplication& TestApplication() {
  if (theApplication) return *theApplication;
  theApplication = [] {
    UseAssignedDisplay();
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // WebEngine wants contexts shared before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "windowtest";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    StartupWidgetkit();
    return made;
  }();
  return *theApplication;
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

namespace {
// Sees the next release of a mouse button or key anywhere in the application.
class ReleaseSeen final : public QObject {
 public:
  ReleaseSeen() { qApp->installEventFilter(this); }
  ~ReleaseSeen() override { qApp->removeEventFilter(this); }
  bool seen = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)
      seen = true;
    return false;
  }
};

bool XInput(const std::string& command) {
  if (QGuiApplication::platformName() != "xcb") return false;
  ReleaseSeen release;
  if (std::system(("xdotool " + command).c_str()) != 0) return false;
  return WaitUntil([&] { return release.seen; }, std::chrono::seconds(5));
}
}  // namespace

bool RealClick(QWidget* widget, int button, QPoint at) {
  if (!QTest::qWaitForWindowExposed(widget->window())) return false;
  QCoreApplication::processEvents();
  if (at == QPoint(-1, -1)) at = widget->rect().center();
  const QPoint screen = widget->mapToGlobal(at);
  return XInput("mousemove --sync " + std::to_string(screen.x()) + " " +
                std::to_string(screen.y()) + " click " + std::to_string(button));
}

bool RealKeys(const std::string& keys) { return XInput("key " + keys); }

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

WindowTestSession::WindowTestSession() {
  TestApplication();
  StartUiThreadBridge();  // again, after a test that let the UI quit
  SetCurrentMessageBoxes(&uiBoxes);
}

WindowTestSession::~WindowTestSession() {
  FinishUiWork();  // while the boxes still exist
  SetCurrentMessageBoxes(nullptr);
}

void WindowTestSession::FinishUiWork() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
