// The program's real start-up under real X input, in a child process on an X server of its
// own (with the notification area, and with the openbox window manager where the behaviour
// depends on one): this process clicks and types with xdotool at screen positions and reads
// what X shows (xwininfo, import) and, where a session bus runs beside the server, what the
// accessibility tree holds (the balloons' texts). The child only reports where its windows
// are. Also the starts that cannot go on: a database file that is no database (a box that
// names it and why; a database of another owner, named with its owner and the command that
// mends it), and no reachable display (one log line and exit code 1).
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "app/shell/MWindow.h"
#include "app/shell/Shell.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/Startup.h"
#include "app/shell/Tray.h"
#include "platform/InstanceLock.h"
#include "platform/TrustedPath.h"
#include "tests/app/shell/AtSpiTree.h"
#include "tests/app/shell/ShellInputTest.h"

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
  SayWhenMenuShown(tray.Menu());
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

// The shell's input tests that also read the balloons from the accessibility tree.
class ShellBalloonTest : public ShellInputTest {
 protected:
  void TearDown() override {
    atspi.reset();
    ShellInputTest::TearDown();
  }

  // The balloon on the accessibility tree: the program's top-level window whose labels read
  // the title and the text; gives its place on the screen once it is there.
  std::optional<QRect> WaitForBalloon(const std::string& title, const std::string& text) {
    return WaitForWindowReading({title, text});
  }

  // The program's top-level window on the accessibility tree whose labels read all the texts;
  // its place on the screen once it is there, else a failure that says what the windows hold.
  std::optional<QRect> WaitForWindowReading(const std::vector<std::string>& texts) {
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
            bool all = true;
            for (const std::string& text : texts) all = all && atspi->Find(top, "label", text);
            if (all) {
              place = atspi->Extents(top);
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60));
    if (!place) {
      std::string read;
      for (const std::string& text : texts) read += " \"" + text + "\"";
      ADD_FAILURE() << "no window reads" << read << "; the program's windows hold:\n" << shown;
    }
    return place;
  }

  std::unique_ptr<AtSpiTree> atspi;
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
TEST_F(ShellBalloonTest, MinimisedUnderAWindowManagerTheWindowIsUnmappedAndTheTrayBringsItBack) {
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
TEST_F(ShellBalloonTest, TheStartUpBalloonStandsAtTheTrayIcon) {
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

// A start that cannot go on: the program says why in a box that names the file, besides the
// line on standard error; OK ends it with exit code 1. The scene is set in the test's folder.
class StartFailedBoxTest : public ShellBalloonTest {
 protected:
  void ExpectTheBox(const std::string& why) {
    desktop = std::make_unique<SellerDesktop>(dir.Path());
    ASSERT_TRUE(desktop->Ready()) << desktop->Problem();
    displayName = desktop->Display();
    std::vector<std::string> env = desktop->Environment();
    env.push_back(OfflineConnectToEntry());
    log = dir.Path() / "child.log";
    child = SpawnProcess({TIDEWELL_PROGRAM}, log.string(), env);
    ASSERT_GT(child, 0);

    EXPECT_TRUE(WaitForWindowReading({StartFailedText(why)})) << Log();
    const std::string box = Output("DISPLAY=" + displayName + " xdotool search --name '^警告$'");
    const std::string boxId = box.substr(0, box.find('\n'));
    ASSERT_FALSE(boxId.empty()) << Log();
    EXPECT_GT(PaintedShare(boxId, "start-failed-box"), 0.5);
    EXPECT_FALSE(WaitForExit(child, std::chrono::milliseconds(300))) << "ended before the OK";
    X("xdotool search --name '^警告$' windowfocus --sync key Return");
    const std::optional<int> code = WaitForExit(child, std::chrono::seconds(10));
    EXPECT_EQ(code, 1) << Log();
    if (code) child = -1;
    EXPECT_NE(Log().find("start-up failed: " + why), std::string::npos) << Log();
  }
};

TEST_F(StartFailedBoxTest, AFileThatIsNoDatabaseStopsTheStartWithABoxNamingItAndWhy) {
  std::ofstream(dir.Path() / "tidewell2012.db") << std::string(4096, 'x');
  ExpectTheBox("数据库文件 " + (dir.Path() / "tidewell2012.db").string() +
               " 不是数据库文件，或文件头已损坏（file is not a database）");
}

// A database of another user's in the working folder is never opened: the box names it, its
// owner and the command that mends it.
TEST_F(StartFailedBoxTest, ADatabaseOfAnotherOwnerStopsTheStartWithABoxNamingItItsOwnerAndTheMend) {
  const std::filesystem::path db = dir.Path() / "tidewell2012.db";
  std::ofstream(db) << std::string(4096, 'x');
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const uid_t other = 65534;
  ASSERT_EQ(lchown(db.c_str(), other, other), 0);
  struct stat status;
  ASSERT_EQ(lstat(db.c_str(), &status), 0);
  const std::string why = trustedpath::RefusalForSeller(
      db.string(), trustedpath::Judge(status, geteuid()), 0600, geteuid());
  ASSERT_NE(why.find("uid " + std::to_string(other)), std::string::npos) << why;
  ExpectTheBox(why);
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
