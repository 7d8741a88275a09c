// The program's real start-up under real X input, in a child process on an X server of its
// own (with the notification area, and with the openbox window manager where the behaviour
// depends on one): this process clicks and types with xdotool at screen positions and reads
// what X shows (xwininfo, import) and, where a session bus runs beside the server, what the
// accessibility tree holds (the balloons' texts). The child only reports where its windows
// are. Also the starts that cannot reach a display: one log line and exit code 1.
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "app/shell/MWindow.h"
#include "app/shell/Shell.h"
#include "app/shell/Startup.h"
#include "app/shell/Tray.h"
#include "platform/InstanceLock.h"
#include "store/StoreReset.h"
#include "tests/app/PublisherSite.h"
#include "tests/app/shell/AtSpiTree.h"
#include "tests/app/shell/ChildProcess.h"
#include "tests/app/shell/SellerDesktop.h"
#include "tests/app/shell/ShellChild.h"
#include "tests/fakes/OfflineNetwork.h"
#include "tests/fakes/TempDir.h"

namespace {
// ---- In the child -----------------------------------------------------------------------
QWidget* VisibleTopLevel(const char* className) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->inherits(className)) return w;
  }
  return nullptr;
}
}  // namespace

// "report": where the main window and the tray icon are; "dialog:<menu key>" then opens that
// menu entry's dialog; "balloon": the X windows of the start-up balloon and the tray icon.
void StartScenario() {
  Tray& tray = *qApp->findChild<Tray*>();
  if (scenario == "balloon") {
    Every20ms([] {
      QWidget* balloon = VisibleTopLevel("QBalloonTip");
      QWidget* icon = nullptr;
      for (QWidget* w : QApplication::allWidgets()) {
        if (w->inherits("QSystemTrayIconSys")) icon = w;
      }
      if (!balloon || !icon || !balloon->windowHandle() || !icon->windowHandle()) return false;
      // The window's own id: the widget's can be stale once its native window was made again.
      Say("balloon " + std::to_string(balloon->windowHandle()->winId()));
      Say("icon " + std::to_string(icon->windowHandle()->winId()));
      return true;
    });
    return;
  }
  QObject::connect(&tray.Menu(), &QMenu::aboutToShow, [] { Say("tray menu shown"); });
  Every20ms([&tray] {
    if (!tray.Placed() || !mainWindow()->isVisible()) return false;
    const QPoint at = tray.Icon().geometry().center();
    Say("window " + std::to_string(mainWindow()->windowHandle()->winId()));
    Say("tray " + std::to_string(at.x()) + " " + std::to_string(at.y()));
    if (scenario.rfind("dialog:", 0) == 0) {
      QAction* entry = mainWindow()->MenuAction(scenario.substr(7));
      QTimer::singleShot(0, entry, &QAction::trigger);  // runs the dialog's own loop
      Every20ms([] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return false;
        Say("dialog open " + modal->windowTitle().toStdString());
        return true;
      });
    }
    return true;
  });
}

namespace {
// ---- In the test --------------------------------------------------------------------------
// The standard output of a shell command.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// This process's application, for QtDBus to read the accessibility bus.
void MakeBusClient() {
  static int argc = 1;
  static char name[] = "shellinput";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// The balloons' texts as the seller reads them.
const std::string kProduct = "墨鹬自动发货助手2014";
const std::string kStartUpBalloonText = "鼠标左键点击图标可以打开管理页面。";
const std::string kMinimisedBalloonTitle = "友情提示";
const std::string kMinimisedBalloonText =
    "墨鹬助手已经最小化至托盘区。\n\n您可以右键点击此图标，之后点击“显示”将之再次呼出。";

// What X shows of a window.
struct XWindow {
  bool found = false;
  bool viewable = false;
  QRect place;
};

class ShellInputTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { PublisherSite::Get(); }
  void TearDown() override {
    StopProcess(child);
    atspi.reset();
    desktop.reset();
    display.reset();
  }

  // The program started on a display of its own with the scenario. Readable: the display
  // has openbox and a session bus, and the program is on its accessibility bus.
  void Start(const std::string& name, bool windowManager, bool readable = false) {
    ResetStoreForTests();  // the child owns the database now
    std::vector<std::string> env;
    if (readable) {
      desktop = std::make_unique<SellerDesktop>(dir.Path());
      ASSERT_TRUE(desktop->Ready()) << desktop->Problem();
      displayName = desktop->Display();
      env = desktop->Environment();
    } else {
      display = std::make_unique<PrivateDisplay>(dir.Path(), true, windowManager);
      ASSERT_TRUE(display->Ready()) << ReadFile(dir.Path() / "xvfb.log");
      displayName = display->Name();
      env = {"DISPLAY=" + displayName, "QT_QPA_PLATFORM=xcb"};
    }
    env.push_back(OfflineConnectToEntry());
    env.push_back(OfflineBrowserEntry());
    log = dir.Path() / "child.log";
    child = SpawnProcess({self, "--scenario=" + name}, log.string(), env);
    ASSERT_GT(child, 0);
  }

  // The balloon on the accessibility tree: the program's top-level window whose labels read
  // the title and the text; gives its place on the screen once it is there.
  std::optional<QRect> WaitForBalloon(const std::string& title, const std::string& text) {
    MakeBusClient();
    if (!atspi) atspi = std::make_unique<AtSpiTree>(desktop->BusAddress());
    std::optional<QRect> place;
    std::string shown;
    Eventually(
        [&] {
          const std::optional<AtSpiNode> app = atspi->Application(child);
          if (!app) return false;
          shown.clear();
          for (const AtSpiNode& top : atspi->Children(*app)) {
            shown += atspi->Outline(top);
            if (atspi->Find(top, "label", title) && atspi->Find(top, "label", text)) {
              place = atspi->Extents(top);
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60));
    if (!place) {
      ADD_FAILURE() << "no balloon reads \"" << title << "\" and \"" << text
                    << "\"; the program's windows hold:\n" << shown;
    }
    return place;
  }

  std::string Log() const { return ReadFile(log); }
  // Waits until the child has said the line's start; gives the rest of that line.
  std::string Said(const std::string& start,
                   std::chrono::seconds bound = std::chrono::seconds(60)) {
    const std::string marker = "SCENARIO " + start;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      const std::string text = Log();
      if (const size_t at = text.find(marker); at != std::string::npos) {
        const size_t from = at + marker.size();
        return text.substr(from, text.find('\n', from) - from);
      }
      if (WaitForExit(child, std::chrono::milliseconds(20))) break;
    }
    ADD_FAILURE() << "the child never said: " << start << "\n" << Log();
    return "";
  }

  void X(const std::string& command) {
    std::system(("DISPLAY=" + displayName + " " + command + " >/dev/null 2>&1").c_str());
  }

  XWindow ReadXWindow(const std::string& id) {
    const std::string info =
        Output("DISPLAY=" + displayName + " xwininfo -id " + id + " 2>/dev/null");
    XWindow w;
    std::smatch m;
    auto number = [&](const char* label) {
      std::regex pattern(std::string(label) + ":\\s+(-?\\d+)");
      return std::regex_search(info, m, pattern) ? std::stoi(m[1]) : 0;
    };
    w.found = info.find("Map State:") != std::string::npos;
    w.viewable = info.find("Map State: IsViewable") != std::string::npos;
    w.place = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                    number("Width"), number("Height"));
    return w;
  }

  // The window as X shows it, saved into the screenshots folder; the share of its pixels that
  // are not black (0 when it cannot be read).
  double PaintedShare(const std::string& id, const std::string& name) {
    const std::string file = (dir.Path() / (name + ".png")).string();
    X("import -window " + id + " " + file);
    QImage image(QString::fromStdString(file));
    if (image.isNull()) return 0;
    std::filesystem::create_directories(TIDEWELL_SCREENSHOT_DIR);
    image.save(QString::fromStdString(std::string(TIDEWELL_SCREENSHOT_DIR) + "/" + name + ".png"));
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) lit += qGray(image.pixel(x, y)) > 24;
    }
    return static_cast<double>(lit) / (static_cast<double>(image.width()) * image.height());
  }

  bool Eventually(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  TempDir dir{true};
  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<SellerDesktop> desktop;  // instead of display, when the test reads the tree
  std::unique_ptr<AtSpiTree> atspi;
  std::string displayName;
  std::filesystem::path log;
  pid_t child = -1;
};

struct DialogCase {
  const char* menuKey;
  bool windowManager;
  // A message box: handed-over work (the quit request among it) waits until it is closed.
  const char* boxTitle = nullptr;
};

class QuitFromTheTrayTest : public ShellInputTest,
                            public testing::WithParamInterface<DialogCase> {};

// The seller right-clicks the tray icon while a dialog (or a message box) is open, and picks
// "退出" with the keys (Qt's menus are not on the accessibility bus): the program ends (after
// a message box, once the seller has closed it).
TEST_P(QuitFromTheTrayTest, TheTrayMenuAnswersAndQuitEndsTheProgramWhileADialogIsOpen) {
  Start(std::string("dialog:") + GetParam().menuKey, GetParam().windowManager);
  const std::string at = Said("tray ");
  Said("dialog open ");
  ASSERT_FALSE(HasFailure());
  X("xdotool mousemove " + at + " click 3");
  Said("tray menu shown", std::chrono::seconds(20));
  ASSERT_FALSE(HasFailure()) << "no menu: the open dialog blocks the tray";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the menu drawn and grabbing
  X("xdotool key Up Return");  // from no entry, Up picks the last one: "退出"
  if (const char* box = GetParam().boxTitle) {
    X(std::string("xdotool search --name '^") + box + "$' windowfocus --sync key Return");
  }
  const std::optional<int> code = WaitForExit(child, std::chrono::seconds(30));
  EXPECT_EQ(code, 0) << Log();
  if (code) child = -1;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, QuitFromTheTrayTest,
                         testing::Values(DialogCase{"setting", false},
                                         DialogCase{"serviceMgr", false},
                                         DialogCase{"aboutUs", false, "关于我们"},
                                         DialogCase{"cgList", true},
                                         DialogCase{"aboutUs", true, "关于我们"}),
                         [](const testing::TestParamInfo<DialogCase>& info) {
                           return std::string(info.param.menuKey) +
                                  (info.param.windowManager ? "UnderOpenbox" : "OnPlainX");
                         });

// Under a window manager a minimised main window leaves the screen for real (its X window is
// unmapped, no unpainted ghost stays), its balloon says so at the tray icon, and a click on
// the tray icon brings it back painted.
TEST_F(ShellInputTest, MinimisedUnderAWindowManagerTheWindowIsUnmappedAndTheTrayBringsItBack) {
  Start("report", true, true);
  const std::string id = Said("window ");
  const std::string at = Said("tray ");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Eventually([&] { return ReadXWindow(id).viewable; }, std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return PaintedShare(id, "shell_before_minimise") > 0.5; },
                         std::chrono::seconds(30)));

  X("xdotool windowminimize " + id);  // as the window manager's minimise button does
  ASSERT_TRUE(Eventually([&] { return Log().find("minimised") != std::string::npos; },
                         std::chrono::seconds(30)))
      << Log();
  // The balloon first: it goes by itself after a few seconds.
  const std::optional<QRect> balloon =
      WaitForBalloon(kMinimisedBalloonTitle, kMinimisedBalloonText);
  QPoint icon;
  std::istringstream(at) >> icon.rx() >> icon.ry();
  if (balloon) {
    EXPECT_TRUE(balloon->adjusted(-4, -4, 4, 4).contains(icon))
        << "balloon at " << balloon->x() << "," << balloon->y() << " " << balloon->width() << "x"
        << balloon->height() << "; icon centre at " << icon.x() << "," << icon.y();
  }
  // Whatever the program does after the minimise has time to show on the screen.
  bool mappedAgain = false;
  for (int i = 0; i < 60; ++i) {
    mappedAgain |= ReadXWindow(id).viewable;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(mappedAgain) << "a ghost window is on the screen";
  const XWindow hidden = ReadXWindow(id);
  EXPECT_TRUE(hidden.found);
  EXPECT_FALSE(hidden.viewable);


  X("xdotool mousemove " + at + " click 1");
  ASSERT_TRUE(Eventually([&] { return ReadXWindow(id).viewable; }, std::chrono::seconds(30)))
      << "the tray click did not bring the window back";
  EXPECT_TRUE(Eventually([&] { return PaintedShare(id, "shell_after_restore") > 0.5; },
                         std::chrono::seconds(30)))
      << "the window came back unpainted";
}

// The start-up balloon points at the tray icon, not at the screen's corner, and reads the
// product and how to open the window.
TEST_F(ShellInputTest, TheStartUpBalloonStandsAtTheTrayIcon) {
  Start("balloon", true, true);
  const std::string balloonId = Said("balloon ");
  const std::string iconId = Said("icon ");
  ASSERT_FALSE(HasFailure());
  XWindow balloon, icon;
  ASSERT_TRUE(Eventually(
      [&] {
        balloon = ReadXWindow(balloonId);
        icon = ReadXWindow(iconId);
        return balloon.viewable && icon.viewable;
      },
      std::chrono::seconds(10)));
  // The balloon's arrow touches the icon's centre.
  EXPECT_TRUE(balloon.place.adjusted(-4, -4, 4, 4).contains(icon.place.center()))
      << "balloon at " << balloon.place.x() << "," << balloon.place.y() << " "
      << balloon.place.width() << "x" << balloon.place.height() << "; icon centre at "
      << icon.place.center().x() << "," << icon.place.center().y();
  const std::optional<QRect> read = WaitForBalloon(kProduct, kStartUpBalloonText);
  if (read) {
    EXPECT_EQ(*read, balloon.place) << "the balloon that reads so is another window";
  }
}

// ---- Starts without a reachable display ----------------------------------------------------

struct NoDisplayRun {
  std::optional<int> code;
  std::string log;
};

// The program itself, in the test's folder, with the display entries given.
NoDisplayRun RunProgram(const TempDir& dir, const std::vector<std::string>& env) {
  const auto log = dir.Path() / "nodisplay.log";
  std::filesystem::remove(log);
  std::vector<std::string> all = env;
  all.push_back(OfflineConnectToEntry());
  const pid_t program = SpawnProcess({TIDEWELL_PROGRAM}, log.string(), all);
  NoDisplayRun run;
  run.code = WaitForExit(program, std::chrono::seconds(60));
  if (!run.code) StopProcess(program);
  run.log = ReadFile(log);
  return run;
}

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// A display number no server listens on.
std::string UnusedDisplay() {
  for (int n = 4242;; ++n) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
      return ":" + std::to_string(n);
    }
  }
}

TEST(NoDisplayTest, WithoutADisplayItSaysSoInOneLineAndEndsWithOneBeforeMakingTheDatabase) {
  TempDir dir(true);
  const NoDisplayRun run =
      RunProgram(dir, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(run.code, 1) << run.log;
  EXPECT_EQ(Lines(run.log), 1u) << run.log;
  EXPECT_NE(run.log.find("no display"), std::string::npos) << run.log;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "tidewell2012.db"));
}

TEST(NoDisplayTest, AnUnreachableDisplayIsOneLineAndExitCodeOne) {
  TempDir dir(true);
  const std::string unused = UnusedDisplay();
  const NoDisplayRun run = RunProgram(dir, {"DISPLAY=" + unused, "QT_QPA_PLATFORM=xcb"});
  EXPECT_EQ(run.code, 1) << run.log;
  EXPECT_EQ(Lines(run.log), 1u) << run.log;
  EXPECT_NE(run.log.find("the display " + unused + " cannot be opened"), std::string::npos)
      << run.log;
}

TEST(NoDisplayTest, ASecondStartWithAnUnreachableDisplayEndsWithOne) {
  TempDir dir(true);
  ASSERT_TRUE(TakeInstanceLock().taken);  // this test program holds the folder
  const NoDisplayRun run = RunProgram(dir, {"DISPLAY=" + UnusedDisplay(), "QT_QPA_PLATFORM=xcb"});
  EXPECT_EQ(run.code, 1) << run.log;
  EXPECT_NE(run.log.find(kAlreadyRunningText), std::string::npos) << run.log;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "tidewell2012.db"));
}

}  // namespace

int main(int argc, char** argv) { return ShellTestMain(argc, argv); }
