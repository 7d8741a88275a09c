// The program's real start-up, run in a child process of this test program in a folder of
// its own and on an X server of its own (with or without a notification area): the child
// runs the same start-up as the program's main, and a scenario drives its windows from
// inside the event loop, writing what it sees to its log; this process checks the log, the
// database and the exit code. Among the starts: a file from an older build, with a crash's
// marks, under another program's write lock and on a nearly full disk, and one that waits for
// another program's exclusive lock; among the ends: "退出" and the signals that ask the
// program to end, each storing a done mark kept in memory.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/items/ItemImportWin.h"
#include "app/shell/MWindow.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/OrderViewWindow.h"
#include "app/shell/Shell.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/StoreStart.h"
#include "app/shell/Tray.h"
#include "basekit/BusyWait.h"
#include "platform/InstanceLock.h"
#include "store/Database.h"
#include "store/MsgQueue.h"
#include "store/StoreReset.h"
#include "tests/app/OrderRows.h"
#include "tests/app/PublisherSite.h"
#include "tests/app/shell/ChildProcess.h"
#include "tests/app/shell/ShellChild.h"
#include "tests/fakes/FullDisk.h"
#include "tests/fakes/ItemTestData.h"
#include "tests/fakes/OfflineNetwork.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/fakes/TempDir.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Table.h"

namespace {
// ---- In the child -----------------------------------------------------------------------
constexpr int kExitImportLines = 200000;

Tray& TheTray() { return *qApp->findChild<Tray*>(); }

void Quit() {
  Say("quit requested");
  TheTray().QuitAction().trigger();
}
}  // namespace

// Every text the status bar shows, in order, until the process ends.
void SayEveryStatus(QLabel* status) {
  auto last = std::make_shared<QString>();
  Every20ms([status, last] {
    if (status->text() != *last) Say("status " + (*last = status->text()).toStdString());
    return false;
  });
}

// A mail taken to be sent, whose done mark the test's lock keeps from the file: kept in
// memory; then the test names how the program ends (a file "quit": "退出" in the tray's menu).
void KeepADoneMark() {
  MsgQueueNode node;
  node.Type = 1;
  node.Msg = "卡号：K-1";
  node.To = "buyer@example.com";
  node.OrderId = "T1";
  GetMsgQueueInstance().Push(node);
  const int32_t id = GetMsgQueueInstance().Front(1).first.Id;
  Say("taken " + std::to_string(id) + " pid " + std::to_string(getpid()));
  Every20ms([id] {
    if (!std::filesystem::exists("locked")) return false;
    // One try, as a stopped service makes it.
    static const std::atomic<bool> cut{true};
    BusyWaitCancelScope noWait(&cut);
    try {
      GetMsgQueueInstance().Del(id);
      Say("stored at once");
    } catch (const SqlError& e) {
      Say("kept");
    }
    Every20ms([] {
      if (!std::filesystem::exists("quit")) return false;
      Quit();
      return true;
    });
    return true;
  });
}

void StartScenario() {
  MWindow* w = mainWindow();
  if (scenario == "waitingStart") {
    // While the store waits the window is up, its menus off and its list not read yet.
    Say(std::string("window shown ") + (w && w->isVisible() ? "yes" : "no"));
    Say(std::string("menus ") + (w->menuBar()->isEnabled() ? "on" : "off"));
    SayEveryStatus(w->findChild<QLabel*>("statusText"));
    Every20ms([w] {
      if (w->OrderListBusy() || !w->menuBar()->isEnabled()) return false;
      Say("page " + w->findChild<QLabel*>("pageLabel")->text().toStdString());
      Say("menus on");
      Quit();
      return true;
    });
    return;
  }
  // The first page is read off the UI thread: a scenario starts once it is shown.
  if (w && w->OrderListBusy()) {
    After(20, [] { StartScenario(); });
    return;
  }
  Say(std::string("window shown ") + (w && w->isVisible() ? "yes" : "no"));
  Say("page " + w->findChild<QLabel*>("pageLabel")->text().toStdString());
  Say(std::string("tray ") + (TheTray().Available() ? "available" : "missing"));
  if (scenario == "start") {
    Quit();
  } else if (scenario == "exitWithModal") {
    Table* table = w->findChild<Table*>("orderList");
    table->selectRow(0);
    Every20ms([] {
      if (!qobject_cast<OrderViewWindow*>(QApplication::activeModalWidget())) return false;
      Say("modal open");
      Quit();
      return true;
    });
    After(0, [w] {
      w->ViewSelectedOrder();  // runs the dialog's own loop
      Say("modal ended");
    });
  } else if (scenario == "closeAsks") {
    auto answers = std::make_shared<std::vector<const char*>>(
        std::vector<const char*>{"cancelButton", "okButton"});
    Every20ms([answers] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return false;
      Say("box " + box->windowTitle().toStdString() + " | " + box->text().toStdString());
      const char* button = answers->front();
      answers->erase(answers->begin());
      box->findChild<QPushButton*>(button)->click();
      return answers->empty();
    });
    After(0, [w] {
      w->close();
      Say(std::string("after cancel visible ") + (w->isVisible() ? "yes" : "no"));
      After(100, [w] { w->close(); });
    });
  } else if (scenario == "keptDoneMark") {
    KeepADoneMark();
  } else if (scenario == "exitDuringImport") {
    auto* status = w->findChild<QLabel*>("statusText");
    SayEveryStatus(status);
    Every20ms([status] {
      auto* import = qobject_cast<ItemImportWin*>(QApplication::activeModalWidget());
      if (!import) return false;
      import->findChild<QComboBox*>("cg")->setCurrentIndex(0);
      QStringList lines;
      for (int i = 1; i <= kExitImportLines; ++i) lines << QString("exit-card%1|pw").arg(i);
      import->findChild<QPlainTextEdit*>("text")->setPlainText(lines.join("\n"));
      QCoreApplication::processEvents();
      const QWidget* start = import->findChild<QPushButton*>("save");
      const QPoint at = start->mapToGlobal(start->rect().center());
      std::system(("xdotool mousemove --sync " + std::to_string(at.x()) + " " +
                   std::to_string(at.y()) + " click 1")
                      .c_str());
      Every20ms([status] {
        if (!status->text().startsWith("正在导入卡密，已导入：")) return false;
        Quit();  // tray → 退出 while the import stores
        return true;
      });
      return true;
    });
    After(0, [w] {
      OpenItemImportWin(w);
      Say("import dialog ended");
    });
  } else if (scenario == "writesWait") {
    Say("rows " + std::to_string(w->findChild<Table*>("orderList")->model()->rowCount()));
    Say("ready");
    // Every box is answered OK: the delete's questions.
    Every20ms([] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->findChild<QPushButton*>("okButton")->click();
      }
      return false;
    });
    // The test makes room (frees the disk, lets its lock go), then says so with a file.
    Every20ms([w] {
      if (!std::filesystem::exists("room")) return false;
      w->findChild<Table*>("orderList")->selectRow(0);
      After(0, [w] {
        w->DeleteSelectedOrders();
        Every20ms([w] {
          if (w->OrderListBusy()) return false;
          Say("deleted");
          Quit();
          return true;
        });
      });
      return true;
    });
  } else if (scenario == "tray" || scenario == "noTray") {
    QStringList entries;
    for (QAction* a : TheTray().Menu().actions()) entries << (a->isSeparator() ? "-" : a->text());
    Say("menu " + entries.join("|").toStdString() + " collapsible " +
        (TheTray().Menu().separatorsCollapsible() ? "yes" : "no"));
    Say("tooltip " + TheTray().Icon().toolTip().toStdString());
    w->showMinimized();
    After(500, [w] {
      Say(std::string("after minimise visible ") + (w->isVisible() ? "yes" : "no"));
      if (scenario == "noTray") return Quit();
      const QRect icon = TheTray().Icon().geometry();
      const std::string at = std::to_string(icon.center().x()) + " " +
                             std::to_string(icon.center().y());
      // A right click opens the menu and leaves the window hidden.
      std::system(("xdotool mousemove " + at + " click 3").c_str());
      After(500, [w, at] {
        Say(std::string("right click menu ") + (TheTray().Menu().isVisible() ? "open" : "closed") +
            " window " + (w->isVisible() ? "shown" : "hidden"));
        TheTray().Menu().hide();
        std::system(("xdotool mousemove " + at + " click 1").c_str());
        Every20ms([w] {
          if (!w->isVisible() || w->isMinimized()) return false;
          Say("left click restored");
          Quit();
          return true;
        });
      });
    });
  }
}

namespace {
// ---- In the test --------------------------------------------------------------------------
struct ChildRun {
  std::optional<int> exitCode;
  std::string log;
  std::chrono::milliseconds quitToExit{-1};
};

class ShellTest : public testing::Test, protected StoreQueries {
 protected:
  static void SetUpTestSuite() { PublisherSite::Get(); }

  // Runs the scenario in the child on its own display, in the working folder (the test's
  // own unless a test moved), its log in the test's folder. `midway` runs once when the log
  // has the line `at`.
  ChildRun Run(const std::string& name, bool tray, const std::string& at = "",
               const std::function<void(const std::string& display)>& midway = nullptr) {
    ResetStoreForTests();  // the child owns the database now
    PrivateDisplay display(dir.Path(), tray);
    EXPECT_TRUE(display.Ready()) << ReadFile(dir.Path() / "xvfb.log");
    const auto log = dir.Path() / (name + ".log");
    const pid_t child = SpawnProcess({self, "--scenario=" + name}, log.string(),
                                     {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                     OfflineConnectToEntry()});
    EXPECT_GT(child, 0);
    ChildRun run;
    // Until it ends, or asks to quit: from then on how long it takes is measured.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool midwayRan = !midway;
    while (!run.exitCode && std::chrono::steady_clock::now() < end) {
      if (!midwayRan && ReadFile(log).find(at) != std::string::npos) {
        midwayRan = true;
        midway(display.Name());
      }
      if (ReadFile(log).find("SCENARIO quit requested") != std::string::npos) {
        const auto asked = std::chrono::steady_clock::now();
        // Long enough for an import that the exit lets finish (slow under the sanitizers);
        // how soon other scenarios end is checked through quitToExit.
        run.exitCode = WaitForExit(child, std::chrono::seconds(60));
        run.quitToExit = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        break;
      }
      run.exitCode = WaitForExit(child, std::chrono::milliseconds(5));
    }
    if (!run.exitCode) StopProcess(child);
    run.log = ReadFile(log);
    return run;
  }

  static bool Has(const ChildRun& run, const std::string& line) {
    return run.log.find(line) != std::string::npos;
  }

  TempDir dir{true};
};

#define EXPECT_LOG(run, line) EXPECT_TRUE(Has(run, line)) << "missing: " << line << "\n" << run.log
}  // namespace

TEST_F(ShellTest, StartsInAnEmptyFolderWithTheDatabaseAndZeroOfZero) {
  ASSERT_FALSE(std::filesystem::exists(dir.Path() / "tidewell2012.db"));
  const ChildRun run = Run("start", true);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "tidewell2012.db"));
  EXPECT_LOG(run, "SCENARIO window shown yes");
  EXPECT_LOG(run, "SCENARIO page 0 / 0");
  EXPECT_LOG(run, "SCENARIO tray available");
}

TEST_F(ShellTest, ExitWithAModalDialogOpenEndsWithinASecondWithoutAQuestion) {
  {
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err);
    db->Close();
    SeedOrders(3);
  }
  const ChildRun run = Run("exitWithModal", true);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_LOG(run, "SCENARIO modal open");
  EXPECT_LOG(run, "SCENARIO modal ended");  // closed as if cancelled, then the main loop ended
  EXPECT_LT(run.quitToExit, std::chrono::seconds(1)) << run.quitToExit.count() << " ms";
  std::fprintf(stderr, "quit request to exit: %lld ms\n",
               static_cast<long long>(run.quitToExit.count()));
}

// "退出" while an import stores: the exit lets it finish, saying so in the status bar, and
// every line the seller handed over is in the database afterwards.
TEST_F(ShellTest, ExitDuringAnImportLetsItFinishAndSaysSo) {
  {
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err);
    db->Close();
    AddCardCategory("点卡");
  }
  const ChildRun run = Run("exitDuringImport", true);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_LOG(run, "SCENARIO import dialog ended");
  EXPECT_LOG(run, "导入完成后程序将退出");
  EXPECT_LOG(run, "SCENARIO status 卡密导入完成，共" + std::to_string(kExitImportLines) + "条。程序退出。");
  ResetStoreForTests();
  EXPECT_EQ(std::get<int64_t>(Rows("SELECT COUNT(*) FROM `items`")[0][0].Get()), kExitImportLines);
  EXPECT_EQ(GetCategoryInstance()->GetById(1)->StoreNum, kExitImportLines);
}

TEST_F(ShellTest, ClosingAsksCancelKeepsItRunningOkEndsIt) {
  const ChildRun run = Run("closeAsks", true);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_LOG(run, "SCENARIO box 程序退出 | 确实要关闭【墨鹬自动发货助手2014】吗？");
  EXPECT_LOG(run, "SCENARIO after cancel visible yes");
  EXPECT_FALSE(Has(run, "SCENARIO quit requested"));  // it ended through the question alone
}

TEST_F(ShellTest, TrayMenuAndALeftClickThatRestoresTheMinimisedWindow) {
  const ChildRun run = Run("tray", true);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_LOG(run, "SCENARIO menu 显示|-|-|退出 collapsible no");
  EXPECT_LOG(run, "SCENARIO tooltip 墨鹬自动发货助手2014");
  EXPECT_LOG(run, "SCENARIO after minimise visible no");
  EXPECT_LOG(run, "SCENARIO right click menu open window hidden");
  EXPECT_LOG(run, "SCENARIO left click restored");
}

TEST_F(ShellTest, WithoutANotificationAreaItStartsAndMinimisingDoesNotHide) {
  const ChildRun run = Run("noTray", false);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_LOG(run, "SCENARIO tray missing");
  EXPECT_LOG(run, "no notification area on this desktop");
  EXPECT_LOG(run, "SCENARIO after minimise visible yes");
}

TEST_F(ShellTest, ASecondStartInTheFolderSaysSoInABoxAndEndsNonZero) {
  // This test program holds the folder, as a running program would.
  ASSERT_TRUE(TakeInstanceLock().taken);
  PrivateDisplay display(dir.Path(), false);
  ASSERT_TRUE(display.Ready());
  const auto log = dir.Path() / "second.log";
  const pid_t second = SpawnProcess(
      {TIDEWELL_PROGRAM}, log.string(),
      {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", OfflineConnectToEntry()});
  ASSERT_GT(second, 0);
  // The box waits for the seller; OK ends the program.
  const std::string box = "DISPLAY=" + display.Name() + " xdotool search --name '^警告$'";
  bool shown = false;
  for (int i = 0; i < 1000 && !shown; ++i) {
    shown = std::system((box + " >/dev/null 2>&1").c_str()) == 0;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(shown) << ReadFile(log);
  EXPECT_FALSE(WaitForExit(second, std::chrono::milliseconds(300))) << "ended before the OK";
  std::system((box + " windowfocus --sync key Return >/dev/null 2>&1").c_str());
  const std::optional<int> code = WaitForExit(second, std::chrono::seconds(10));
  if (!code) StopProcess(second);
  EXPECT_EQ(code, 1);
  EXPECT_NE(ReadFile(log).find(kAlreadyRunningText), std::string::npos) << ReadFile(log);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "tidewell2012.db"));
}

namespace {
// A file from an older build (no record of deleted orders, no indexes of the numbers discovery
// looks up) holding one delivered order with its cards, that a crash left with two messages
// marked as being sent (the second withdrawn meanwhile). The next open is a new start.
void MakeOlderFileWithCrashMarks() {
  {
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err) << err.Message();
    db->Close();
  }
  SeedOrders(1);
  StoreQueries::Exec("UPDATE orders SET status = 2, text_msg = '卡号：A1', send_msg = '卡号：A1'");
  for (const char* statement :
       {"DROP TABLE deleted_order", "DROP INDEX send_order_id", "DROP INDEX order_id"}) {
    StoreQueries::Exec(statement);
  }
  for (int enable : {3, 4}) {
    StoreQueries::Exec(R"(INSERT INTO msg_queue (order_id, alipay_id, msg, "to", "from", type,)"
                       R"( enable) VALUES ('', '', 'm', 'b@example.com', 's', 1, ?))",
                       {int64_t{enable}});
  }
  ResetStoreForTests();
}

// The main window is mapped on the display.
// The window is shown before the X server has mapped it, so its mapping is waited for; a
// search also fails when a window it walks through goes away meanwhile.
bool MainWindowShown(const std::string& display) {
  const std::string search = "DISPLAY=" + display + " xdotool search --onlyvisible --name '^" +
                             kProductTitle + "  v' >/dev/null 2>&1";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::system(search.c_str()) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The start waited for nothing: the window came up and showed the order; the seller's delete,
// once there was room, landed the writes in the same run. A full disk fails the start-up
// writes at once, so they were traced as pending; another program's lock holds them back,
// behind the window, until it is gone.
void ExpectTheWritesLandedInTheSameRun(const ChildRun& run, bool pendingTraced) {
  const auto Has = [](const ChildRun& r, const std::string& line) {
    return r.log.find(line) != std::string::npos;
  };
  EXPECT_EQ(run.exitCode, 0) << run.log;
  if (pendingTraced) {
    EXPECT_LOG(run, "start-up write still pending");
  }
  EXPECT_LOG(run, "SCENARIO window shown yes");
  EXPECT_LOG(run, "SCENARIO page 1 / 1");
  EXPECT_LOG(run, "SCENARIO rows 1");
  EXPECT_LOG(run, "SCENARIO deleted");
  ResetStoreForTests();
  EXPECT_EQ(StoreQueries::Rows("SELECT order_id FROM deleted_order"),
            (std::vector<std::vector<SqlValue>>{{"201400000001"}}));
  EXPECT_EQ(StoreQueries::Rows("SELECT count(*) FROM orders"),
            (std::vector<std::vector<SqlValue>>{{int64_t{0}}}));
  EXPECT_EQ(StoreQueries::Rows("SELECT enable FROM msg_queue ORDER BY id"),
            (std::vector<std::vector<SqlValue>>{{int64_t{5}}, {int64_t{0}}}));
}
}  // namespace

TEST_F(ShellTest, UnderAnotherProgramsWriteLockTheWindowComesUpAndTheWritesLandLater) {
  MakeOlderFileWithCrashMarks();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const ChildRun run = Run("writesWait", true, "SCENARIO ready", [&](const std::string& display) {
    EXPECT_TRUE(MainWindowShown(display));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    other = nullptr;
    std::ofstream("room").close();
  });
  if (other) sqlite3_close(other);
  ExpectTheWritesLandedInTheSameRun(run, false);
}

constexpr const char* kFullDiskFolder = "TIDEWELL_SHELL_FULL_DISK_DIR";

// The program's folder on a small tmpfs with 4 KiB free; the logs stay on the test's folder.
TEST_F(ShellTest, OnANearlyFullDiskTheWindowComesUpAndTheWritesLandOnceThereIsRoom) {
  const char* inner = std::getenv(kFullDiskFolder);
  if (!inner) {
    const TmpfsRun tmpfs =
        RunOnTmpfs(kFullDiskFolder,
                   "ShellTest.OnANearlyFullDiskTheWindowComesUpAndTheWritesLandOnceThereIsRoom",
                   "2m", false);
    SKIP_WITHOUT_TMPFS(tmpfs);
    EXPECT_EQ(tmpfs.code, 0) << tmpfs.output;
    return;
  }
  std::filesystem::current_path(inner);
  MakeOlderFileWithCrashMarks();
  auto filler = std::make_unique<DiskFiller>(inner, 4096);
  const ChildRun run = Run("writesWait", true, "SCENARIO ready", [&](const std::string& display) {
    EXPECT_TRUE(MainWindowShown(display));
    filler.reset();
    std::ofstream("room").close();
  });
  ExpectTheWritesLandedInTheSameRun(run, true);
}

// A mail whose done mark another program's lock kept from the file, the lock gone: each way
// the program may be asked to end stores the mark before it ends, so that a restart never
// sends the mail again.
TEST_F(ShellTest, EveryEndStoresAKeptDoneMark) {
  const std::pair<const char*, int> ends[] = {
      {"退出", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& [how, signal] : ends) {
    SCOPED_TRACE(how);
    std::filesystem::remove_all(dir.Path() / "tidewell2012.db");
    for (const char* file : {"locked", "quit", "keptDoneMark.log"}) std::filesystem::remove(file);
    {
      auto [db, err] = OpenDb();
      ASSERT_FALSE(err);
      db->Close();
    }
    sqlite3* other = nullptr;
    std::string id;
    const ChildRun run = Run("keptDoneMark", true, "SCENARIO taken", [&](const std::string&) {
      std::string log = ReadFile(dir.Path() / "keptDoneMark.log");
      std::istringstream said(log.substr(log.find("SCENARIO taken ") + 15));
      pid_t pid = 0;
      std::string word;
      said >> id >> word >> pid;
      ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
      std::ofstream("locked").close();
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (ReadFile(dir.Path() / "keptDoneMark.log").find("SCENARIO kept") == std::string::npos &&
             std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
      other = nullptr;
      if (signal) {
        kill(pid, signal);
      } else {
        std::ofstream("quit").close();
      }
    });
    if (other) sqlite3_close(other);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_LOG(run, "SCENARIO kept");
    ResetStoreForTests();
    EXPECT_EQ(Rows("SELECT enable FROM msg_queue WHERE id = ?", {SqlValue(int64_t{std::stoi(id)})}),
              (std::vector<std::vector<SqlValue>>{{int64_t{0}}}));
  }
}

// Another program holds the file past the busy bound (an exclusive lock, so nothing can be
// read): the window comes up with its menus off and the status bar naming the file it waits
// for; once the lock is gone the start goes on, the list is read and the menus work.
TEST_F(ShellTest, AStartWaitsForAnotherProgramsLockSayingSoAndGoesOnWhenItEnds) {
  {
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err);
    db->Close();
    SeedOrders(1);
  }
  ResetStoreForTests();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string waitText = StoreWaitText();
  const ChildRun run =
      Run("waitingStart", true, "SCENARIO status " + waitText, [&](const std::string& display) {
        EXPECT_TRUE(MainWindowShown(display));
        // Longer than the busy bound: the start does not give up.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
      });
  if (other) sqlite3_close(other);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_LOG(run, "SCENARIO window shown yes");
  EXPECT_LOG(run, "SCENARIO menus off");
  EXPECT_LOG(run, "SCENARIO status " + waitText);
  // Ready again once the start went on.
  EXPECT_NE(run.log.find(std::string("SCENARIO status ") + kStatusReady,
                         run.log.find("SCENARIO status " + waitText)),
            std::string::npos)
      << run.log;
  EXPECT_LOG(run, "SCENARIO page 1 / 1");
  EXPECT_LOG(run, "SCENARIO menus on");
  EXPECT_NE(waitText.find(std::filesystem::absolute(kDbFile).lexically_normal().string()),
            std::string::npos);
}

// A process that ends through exit() (a library giving up, say) while the start waits for
// another program's lock and a reader waits for the store: it ends, rather than waiting in the
// static destructors for that reader for ever.
TEST_F(ShellTest, AnExitWhileAReaderWaitsForTheWaitingStartEndsTheProcess) {
  {
    auto [db, err] = OpenDb();
    ASSERT_FALSE(err);
    db->Close();
  }
  ResetStoreForTests();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (TryStartStore() != StoreStart::Waiting) _exit(2);
    std::thread([] { WaitForStoreStarted(); }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader is waiting
    std::exit(0);
  }
  // A deadlock, not a time: the child is given far longer than an end takes.
  int status = 0;
  pid_t ended = 0;
  for (int n = 0; n < 300 && ended == 0; ++n) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_NE(ended, 0) << "the process did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

int main(int argc, char** argv) { return ShellTestMain(argc, argv); }
