// The child side of the shell's process tests: the test program started again with
// "--scenario=NAME" runs the program's real start-up (as app/shell/Main.cpp does, without the
// self-upgrade, which does nothing), and the test's StartScenario runs once the event loop
// runs, reporting with Say lines on standard error. The test program's main hands over to
// ShellTestMain. Header-only; include it in one file of a test program.
#pragma once

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/Shell.h"
#include "app/shell/StoreStart.h"

// In the child: the scenario's name.
inline std::string scenario;
// In the test: this program's own path, to start it as the child.
inline std::string self;

// Defined by the test: runs in the child once the event loop runs.
void StartScenario();

inline void Say(const std::string& line) { std::fprintf(stderr, "SCENARIO %s\n", line.c_str()); }

// Runs step() every 20 ms until it gives true.
inline void Every20ms(std::function<bool()> step) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (!step()) return;
    // Stopped too: a deletion asked for here waits while a nested loop (a dialog's) runs.
    timer->stop();
    timer->deleteLater();
  });
  timer->start(20);
}

inline void After(int ms, std::function<void()> step) {
  QTimer::singleShot(ms, qApp, std::move(step));
}

// Says the line ("tray menu shown" for the tray's) with how many times the menu came up
// ("tray menu shown 2") each time the menu is on the screen, not when it is about to be: keys
// sent before X has mapped it go to the window holding the keyboard.
inline void SayWhenMenuShown(QMenu& menu, const std::string& line = "tray menu shown") {
  auto shown = std::make_shared<int>(0);
  QObject::connect(&menu, &QMenu::aboutToShow, [&menu, line, shown] {
    Every20ms([&menu, line, shown] {
      if (!menu.isVisible()) return true;
      if (!menu.windowHandle() || !menu.windowHandle()->isExposed()) return false;
      Say(line + " " + std::to_string(++*shown));
      return true;
    });
  });
}

inline void ScheduleScenario() {
  if (!scenario.empty()) QTimer::singleShot(0, qApp, StartScenario);
}
Q_COREAPP_STARTUP_FUNCTION(ScheduleScenario)

// The child runs the program; the test runs its tests.
inline int ShellTestMain(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]).rfind("--scenario=", 0) == 0) {
    scenario = std::string(argv[1]).substr(std::string("--scenario=").size());
    const StoreStart store = TryStartStore();
    EndProcess(RunShell(argc, argv, store));
  }
  self = std::filesystem::canonical("/proc/self/exe").string();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
