// The test side of the shell's real-input tests: the program started in a child process (this
// test program again, with a scenario; tests/app/shell/ShellChild.h) on an X server of its own
// with the notification area and, where asked, the openbox window manager (or a whole seller's
// desktop with a session bus, where a test reads the accessibility tree); X input through
// xdotool, and what X shows read back (xwininfo, xprop, import). Header-only.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "store/StoreReset.h"
#include "tests/app/PublisherSite.h"
#include "tests/app/shell/ChildProcess.h"
#include "tests/app/shell/SellerDesktop.h"
#include "tests/app/shell/ShellChild.h"
#include "tests/fakes/OfflineNetwork.h"
#include "tests/fakes/TempDir.h"

// The standard output of a shell command.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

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

  // The window with the frame the window manager drew around it.
  QRect ReadXFrame(const std::string& id) {
    const std::string info =
        Output("DISPLAY=" + displayName + " xwininfo -frame -id " + id + " 2>/dev/null");
    std::smatch m;
    auto number = [&](const char* label) {
      std::regex pattern(std::string(label) + ":\\s+(-?\\d+)");
      return std::regex_search(info, m, pattern) ? std::stoi(m[1]) : 0;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
  }

  // The window that the window manager made active (_NET_ACTIVE_WINDOW), as a decimal id.
  std::string ActiveXWindow() {
    const std::string root =
        Output("DISPLAY=" + displayName + " xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(root, m, std::regex("# (0x[0-9a-fA-F]+)"))) return "";
    return std::to_string(std::stoull(m[1], nullptr, 16));
  }

  // The window that holds X's keyboard focus, as a decimal id.
  std::string FocusedXWindow() {
    const std::string id =
        Output("DISPLAY=" + displayName + " xdotool getwindowfocus 2>/dev/null");
    return id.substr(0, id.find('\n'));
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
  std::string displayName;
  std::filesystem::path log;
  pid_t child = -1;
};
