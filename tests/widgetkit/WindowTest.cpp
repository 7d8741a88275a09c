/*
 * Shared harness for the widget tests. A single QApplication is made on first use, on the X
 * display ctest assigned or offscreen when none is set, and a global gtest environment deletes it
 * before exit. The harness also provides event-pumping waits and a timer poll that acts on the
 * next modal window. It sends real X input through xdotool and waits until the application sees
 * the release, takes screenshots with ImageMagick's import or the widget's own grab, and scans for
 * controls hidden under other widgets. WindowTestSession restarts the UI bridge and installs the
 * scripted boxes for each test, and drains pending work when it ends.
 */
#include "tests/widgetkit/WindowTest.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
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
  // For "id:3,slots:1": start is 0 and the comma at 4, so the length is 4 - 0 - 3 = 1, giving "3"
  // and DISPLAY ":3"; without a comma, npos makes the length huge and substr takes the rest.
  const std::string number = resource.substr(start + 3, resource.find(',', start) - start - 3);
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

// The one application, made lazily by TestApplication and deleted by EndTestApplication.
QApplication* theApplication = nullptr;

// The text as one single-quoted word for the shell.
std::string quoted(const std::string& text) {
  // E.g. it's becomes 'it'\''s': close the quote, add an escaped quote, reopen.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The application ends with the test program, before the process exits: a browser's threads
// (the GPU thread drawing with Mesa among them) stop only when the application goes, and a
// process that exits with them still running crashes in the libraries' own clean-up.
class EndTestApplication final : public testing::Environment {
 public:
  void TearDown() override {
    if (!theApplication) return;
    // Deletions queued by deleteLater happen before the windows and the application go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window left over (deleting one may delete others it owns).
    QList<QPointer<QWidget>> windows;
    // Windows are gathered as QPointer because deleting one may delete others; those pointers turn
    // null, and deleting null does nothing.
    for (QWidget* window : QApplication::topLevelWidgets()) windows.append(window);
    for (const QPointer<QWidget>& window : windows) delete window.data();
    delete theApplication;
    theApplication = nullptr;
  }
};
// Registered during static initialisation; gtest owns the environment and runs its TearDown after
// all tests.
[[maybe_unused]] testing::Environment* const endTestApplication =
    testing::AddGlobalTestEnvironment(new EndTestApplication);
}  // namespace

QApplication& TestApplication() {
  if (theApplication) return *theApplication;
  // The lambda runs once, preparing the environment before the application exists.
  theApplication = [] {
    UseAssignedDisplay();
    // With neither a display nor a chosen platform, the offscreen platform lets the tests run
    // headless.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // WebEngine wants contexts shared before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlive it.
    static int argc = 1;
    static char name[] = "windowtest";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    StartupWidgetkit();
    return made;
  }();
  return *theApplication;
}

// Returns true at once if the condition already holds. Otherwise it pumps events for up to 10 ms
// and sleeps 2 ms per round; at the deadline the condition is checked one last time, so a change
// made in the final round still counts.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Returns at once and acts later from a timer, while the test sits in a blocking modal call. Only
// a modal other than the one active at call time counts.
void WhenModalShown(std::function<void(QWidget*)> act, std::chrono::milliseconds timeout) {
  // Parented to the application so it outlives the caller's scope; deleteLater frees it after it
  // fires or gives up.
  auto* poll = new QTimer(QCoreApplication::instance());
  const QWidget* before = QApplication::activeModalWidget();
  const auto end = std::chrono::steady_clock::now() + timeout;
  QObject::connect(poll, &QTimer::timeout, [poll, before, end, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      // The poll is stopped before act runs, so events processed inside act cannot fire it again.
      poll->deleteLater();
      poll->stop();
      act(modal);
    } else if (std::chrono::steady_clock::now() >= end) {
      // Non-fatal, since a fatal assertion in a timer callback could not end the test.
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
  // A filter on the application sees events for every object in it.
  ReleaseSeen() { qApp->installEventFilter(this); }
  ~ReleaseSeen() override { qApp->removeEventFilter(this); }
  bool seen = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)
      seen = true;
    // false lets every event go on to its receiver.
    return false;
  }
};

// Without real input this returns false at once. Otherwise it runs an xdotool command and waits up
// to 5 s until Qt delivers a button or key release, so the caller knows the input arrived before
// it checks the effect.
bool XInput(const std::string& command) {
  if (!RealInputAvailable()) return false;
  QCoreApplication::processEvents();  // what the test did is on the screen first
  ReleaseSeen release;
  const std::string line = "xdotool " + command + " >/dev/null 2>&1";
  // A non-zero status from the shell counts as failure.
  if (std::system(line.c_str()) != 0) {
    ADD_FAILURE() << "failed: " << line;
    return false;
  }
  return WaitUntil([&] { return release.seen; }, std::chrono::seconds(5));
}
}  // namespace

// E.g. for (0, 50): the pointer first steps to (1, 50), then makes a synced move to (0, 50) and
// clicks; for x > 0 the step goes to x - 1.
bool RealClick(const QPoint& global, int button) {
  // A synced move to where the pointer already is waits for a motion that never comes
  // (xdotool gives up after seconds): a step beside the point first makes it a real move.
  const int beside = global.x() > 0 ? global.x() - 1 : global.x() + 1;
  const std::string y = std::to_string(global.y());
  return XInput("mousemove " + std::to_string(beside) + " " + y + " mousemove --sync " +
                std::to_string(global.x()) + " " + y + " click " + std::to_string(button));
}

// The default at of (-1, -1) stands for the widget's centre; the point is mapped to screen
// coordinates.
bool RealClick(QWidget* widget, int button, QPoint at) {
  if (!QTest::qWaitForWindowExposed(widget->window())) return false;
  QCoreApplication::processEvents();
  if (at == QPoint(-1, -1)) at = widget->rect().center();
  return RealClick(widget->mapToGlobal(at), button);
}

// quoted keeps spaces and quotes as one argument for xdotool; keys go 20 ms apart.
bool RealType(const std::string& text) { return XInput("type --delay 20 " + quoted(text)); }

// A bare move produces no release event, so instead of XInput this waits until Qt's cursor
// position reaches the point.
bool RealPoint(QWidget* widget, QPoint at) {
  if (!RealInputAvailable() || !QTest::qWaitForWindowExposed(widget->window())) return false;
  QCoreApplication::processEvents();
  if (at == QPoint(-1, -1)) at = widget->rect().center();
  const QPoint global = widget->mapToGlobal(at);
  // A step beside the point first, so that the synced move is a real move (see RealClick).
  const std::string y = std::to_string(global.y());
  const std::string line = "xdotool mousemove " + std::to_string(global.x() + 1) + " " + y +
                           " mousemove --sync " + std::to_string(global.x()) + " " + y +
                           " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) {
    ADD_FAILURE() << "failed: " << line;
    return false;
  }
  return WaitUntil([global] { return QCursor::pos() == global; });
}

// Returns "" when no tool tip with text shows within the timeout.
std::string ShownToolTip(std::chrono::milliseconds timeout) {
  WaitUntil([] { return QToolTip::isVisible() && !QToolTip::text().isEmpty(); }, timeout);
  return QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
}

// Gives the share, from 0 to 1, of pixels in area (screenshot coordinates) that accept. It is -1
// without a screenshot and 0 when area lies outside the image; e.g. 25 accepted pixels of a 10×10
// area give 0.25.
double ShareOnScreen(QWidget* window, const QRect& area, const std::function<bool(QColor)>& accept,
                     const std::string& name) {
  const std::string shot = SaveScreenshot(window, name);
  if (shot.empty()) return -1;
  // RGB32 gives pixel() the same value layout whichever way the screenshot was saved.
  const QImage image = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
  const QRect inside = area.intersected(image.rect());
  if (inside.isEmpty()) return 0;
  int64_t same = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      same += accept(QColor(image.pixel(x, y)));
    }
  }
  return static_cast<double>(same) / (static_cast<double>(inside.width()) * inside.height());
}

// keys go to xdotool as given, e.g. "Return".
bool RealKeys(const std::string& keys) { return XInput("key --delay 20 " + keys); }

// Shows a hidden widget first. Returns the PNG path, or "" when the window is never exposed or the
// folder or file cannot be made.
std::string SaveScreenshot(QWidget* widget, const std::string& name) {
  if (!widget->isVisible()) widget->show();
  if (!QTest::qWaitForWindowExposed(widget->window())) return "";
  QCoreApplication::processEvents();
  const QString folder = TIDEWELL_SCREENSHOT_DIR;
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return "";
  const QString path = folder + "/" + QString::fromStdString(name) + ".png";
  // A window as the X server shows it (a browser's page included); a part of one, or without
  // X, as the widget paints itself.
  if (widget->isWindow() && RealInputAvailable() && widget->windowHandle()) {
    const std::string command = "import -window " +
                                std::to_string(widget->windowHandle()->winId()) + " " +
                                quoted(path.toStdString()) + " >/dev/null 2>&1";
    // If import fails, the widget's own grab is used instead.
    if (std::system(command.c_str()) == 0) return path.toStdString();
  }
  return widget->grab().save(path, "PNG") ? path.toStdString() : "";
}

// Runs before any fixture is built, so members such as a QDialog find an application already
// there.
void WindowTest::SetUpTestSuite() { TestApplication(); }

WindowTestSession::WindowTestSession() {
  TestApplication();
  StartUiThreadBridge();  // again, after a test that let the UI quit
  SetCurrentMessageBoxes(&uiBoxes);
}

// The work is finished before the boxes are unset, since it may still show a box.
WindowTestSession::~WindowTestSession() {
  FinishUiWork();  // while the boxes still exist
  SetCurrentMessageBoxes(nullptr);
}

// Runs queued work, then delivers pending deleteLater deletions explicitly, since processing
// events alone may leave them pending.
void WindowTestSession::FinishUiWork() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Needs the xcb platform and xdotool on PATH; each call starts a shell.
bool RealInputAvailable() {
  return QGuiApplication::platformName() == "xcb" &&
         std::system("command -v xdotool >/dev/null") == 0;
}

// Reads xwininfo's report on the window. An empty rectangle comes back when the window is not
// viewable or xwininfo gives nothing.
QRect XWindowPlace(const std::string& id) {
  std::string info;
  if (FILE* pipe = popen(("xwininfo -id " + id + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) info.append(buffer, n);
    pclose(pipe);
  }
  if (info.find("Map State: IsViewable") == std::string::npos) return {};
  // The first "label: n" in the report, or 0 when the label is missing; e.g. "Width: 640" gives
  // 640.
  auto number = [&](const char* label) {
    std::smatch m;
    return std::regex_search(info, m, std::regex(std::string(label) + ":\\s+(-?\\d+)"))
               ? std::stoi(m[1])
               : 0;
  };
  return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
               number("Height"));
}

namespace {
// The widget kinds counted as controls a user can reach.
bool isControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QTabBar*>(w);
}

// E.g. a class name, then its object name and a button's text in quotes when present.
std::string nameOf(const QWidget* w) {
  if (!w) return "nothing";
  std::string name = w->metaObject()->className();
  if (!w->objectName().isEmpty()) name += " " + w->objectName().toStdString();
  auto* button = qobject_cast<const QAbstractButton*>(w);
  if (button && !button->text().isEmpty()) {
    name += " \"" + button->text().toStdString() + "\"";
  }
  return name;
}

// An enabled, visible control counts as covered when the topmost child at its centre is neither
// the control nor inside it. A centre that hits nothing reads "under nothing", and the same entry
// is never added twice.
void collectCovered(QWidget* window, std::vector<std::string>& covered) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!isControl(w) || !w->isVisible() || !w->isEnabled() || w->isWindow()) continue;
    QWidget* hit = window->childAt(w->mapTo(window, w->rect().center()));
    if (hit == w || w->isAncestorOf(hit)) continue;
    const std::string entry = nameOf(w) + " under " + nameOf(hit);
    if (std::find(covered.begin(), covered.end(), entry) == covered.end()) covered.push_back(entry);
  }
}
}  // namespace

std::vector<std::string> CoveredControls(QWidget* window) {
  std::vector<std::string> covered;
  collectCovered(window, covered);
  // Controls on hidden tab pages are not visible, so each page is shown and scanned in turn; the
  // page shown before is restored afterwards.
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      collectCovered(window, covered);
    }
    tabs->setCurrentIndex(shown);
  }
  return covered;
}
