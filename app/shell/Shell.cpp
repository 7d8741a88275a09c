#include "app/shell/Shell.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QSessionManager>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <thread>

#include "app/items/ImportExitWait.h"
#include "app/service/LoginWindowSetup.h"
#include "app/shell/AppIcon.h"
#include "app/shell/EndSignals.h"
#include "app/shell/MWindow.h"
#include "app/shell/OpenWeb.h"
#include "app/shell/QtStart.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/StoreStart.h"
#include "app/shell/Tray.h"
#include "app/upgrade/Upgrade.h"
#include "basekit/Log.h"
#include "basekit/Time.h"
#include "service/StatusBar.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/UiThread.h"
#include "widgetkit/WindowToolkit.h"

namespace {
// The seams that the service and the IM delivery reach the windows through; gives the
// boxes' presenter, which the main window owns boxes of once it exists.
QtMessageBoxPresenter& putSeamsInForce(QApplication& app) {
  auto* presenter = new QtMessageBoxPresenter;
  SetCurrentMessageBoxes(new UiMessageBoxes(*presenter));
  auto* opener = new BrowserWebOpener;
  SetCurrentWebOpener(opener);
  // A worker still waiting for a browser window is let go at quit.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [opener] { opener->ReleaseWaiting(); });
  return *presenter;
}

// What must reach the file before the program ends: the ends of sends that the database kept
// from it (within one busy wait), then the settings. Nothing while the store has not started.
void storeWhatIsPending() {
  if (!StoreStarted()) return;
  if (!GetMsgQueueInstance().StoreKept()) {
    LogLine("message queue: a send's end could not be stored before the end");
  }
  if (!GetSystemConfigInstance()->Flush(SystemConfig::kExitFlushBound)) {
    LogLine("settings: not every change could be saved before the end");
  }
}

// A start that waits for another program's lock: the menus stay off until the store is there;
// then the window fills as usual. A fault that waiting cannot mend ends it as at the start.
void finishWaitingStart(MWindow* window) {
  window->menuBar()->setEnabled(false);
  FinishStoreStart(
      [window] {
        window->menuBar()->setEnabled(true);
        SetStatusBarText(kStatusReady);
        RunStartStepsInBackground();
      },
      [window](const std::string& why) {
        QtMessageBoxPresenter().Ask(window, "警告", StartFailedText(why), MessageBoxButtons::Ok);
        std::_Exit(1);
      });
}
}  // namespace

int RunShell(int& argc, char** argv, StoreStart store) {
  QApplication* app = MakeApplication(argc, argv);
  // The main window's close (after its question) or "退出" ends the loop, never the last
  // window going: a hidden main window is no reason to end.
  app->setQuitOnLastWindowClosed(false);
  StartupWidgetkit();
  QtMessageBoxPresenter& boxes = putSeamsInForce(*app);
  EndOnSignals(app, Exit);
  // The desktop's logout may end the process without another word: what is pending is stored
  // when it asks.
  QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                   [](QSessionManager&) { storeWhatIsPending(); });

  if (!LoadAppIcon()) LogFatal("图标资源 ICON_MAIN 无法读取");
  auto* tray = new Tray(appIcon(), app);
  if (tray->Available()) {
    tray->ShowBalloon(QString::fromUtf8(kProductTitle), QString::fromUtf8(kTrayBalloonText));
  } else {
    LogLine("no notification area on this desktop: the tray icon cannot be shown, and the main "
            "window stays on the desktop when minimised");
  }

  MWindow* window = nullptr;
  try {
    window = NewMWindow().release();
  } catch (const std::exception& e) {
    LogFatal(std::string("main window: ") + e.what());
  }
  SetMainWindow(window);
  new LoginWindowSetup(window);  // the marketplace login and the browser's cookies, for good
  boxes.SetMainWindow(window);
  SetUpgradeQuestion(MainWindowUpgradeQuestion);
  window->SetTray(tray);
  window->SetClosingHandler(
      [window] { return ConfirmOk(window, kCloseQuestionTitle, kCloseQuestionText); });
  QObject::connect(tray, &Tray::showRequested, window, [window] { SwitchToThisWindow(window); });
  QObject::connect(tray, &Tray::quitRequested, window, [] { Exit(); });
  QObject::connect(window, &MWindow::closed, window, [] { quitMessageLoop(); });
  SetStatusBarSink(&window->StatusBar());

  window->show();
  if (store == StoreStart::Waiting) {
    finishWaitingStart(window);
  } else {
    RunStartStepsInBackground();
  }
  // The start counts as done only with the window up and the loop running: a release that
  // fails before then is rolled back by the upgrade copy.
  QTimer::singleShot(0, window, Guarded([] { UpgradeStartShown(); }));
  app->exec();
  FinishImportBeforeExit(window, window->findChild<QLabel*>("statusText"));
  return 0;
}

void RefuseStart(int& argc, char** argv, const std::string& text) {
  if (WindowSystemNamed()) {
    MakeApplication(argc, argv);
    StartupWidgetkit();
    QtMessageBoxPresenter().Ask(nullptr, "警告", text, MessageBoxButtons::Ok);
  }
  std::_Exit(1);
}

void EndProcess(int code) {
  storeWhatIsPending();
  std::_Exit(code);
}

void Exit() {
  std::thread([] {
    try {
      for (;;) {
        if (UiThreadAvailable()) PostToUiThread(quitMessageLoop);
        SleepF(0.1);
      }
    } catch (const std::exception& e) {
      LogLine(std::string("Exit: ") + e.what());
    } catch (...) {
      LogLine("Exit: failed");
    }
  }).detach();
}

void quitMessageLoop() { QCoreApplication::exit(0); }
