// A desktop of the test's own for driving the real program as a seller does: an X server
// with the trayer notification area and the openbox window manager, a session D-Bus (on which
// the accessibility bus starts when the program asks for it), and the seller's hands — mouse
// and keys through xdotool, Chinese text through the clipboard (xclip) and Ctrl+V. It also
// reads what X shows: which windows are mapped, and their pictures (xwd). Every process it
// starts is stopped by its id. Header-only.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/ChildProcess.h"

class SellerDesktop {
 public:
  // Starts everything in the folder (logs and the runtime folder go there), on a screen of
  // 1280x1024 unless given (WIDTHxHEIGHT).
  explicit SellerDesktop(const std::filesystem::path& folder, const std::string& screen = "1280x1024")
      : folder_(folder), display_(folder, true, true, screen) {
    if (!display_.Ready()) return;
    runtime_ = folder / "runtime";
    std::filesystem::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    const auto busLog = folder / "dbus.log";
    bus_ = SpawnProcess({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                         "--address=unix:path=" + (runtime_ / "bus").string()},
                        busLog.string(),
                        {"DISPLAY=" + display_.Name(), "XDG_RUNTIME_DIR=" + runtime_.string()});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp && busAddress_.empty()) {
      std::istringstream lines(ReadFile(busLog));
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("unix:", 0) == 0) busAddress_ = line;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~SellerDesktop() {
    StopProcess(clipboard_);
    StopProcess(bus_);
  }
  SellerDesktop(const SellerDesktop&) = delete;
  SellerDesktop& operator=(const SellerDesktop&) = delete;

  // The X server with its tray host, the window manager and the session bus are up.
  bool Ready() const { return display_.Ready() && !busAddress_.empty(); }
  std::string Problem() const {
    return "X with trayer and openbox: " + std::string(display_.Ready() ? "up" : "down") +
           ", bus: " + (busAddress_.empty() ? "none" : busAddress_) + "\n" +
           ReadFile(folder_ / "xvfb.log") + ReadFile(folder_ / "openbox.log") +
           ReadFile(folder_ / "trayer.log") + ReadFile(folder_ / "dbus.log");
  }
  const std::string& Display() const { return display_.Name(); }
  const std::string& BusAddress() const { return busAddress_; }

  // The environment entries that put a program on this desktop, its bus and accessibility on.
  std::vector<std::string> Environment() const {
    return {"DISPLAY=" + display_.Name(), "QT_QPA_PLATFORM=xcb",
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "XDG_RUNTIME_DIR=" + runtime_.string(),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
  }

  // ---- The seller's hands -------------------------------------------------------------------
  void Click(int x, int y, int button = 1) const {
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " +
            std::to_string(button));
  }
  // Keys by their X names, blank-separated ("Down Down Return", "ctrl+v", "alt+F4").
  void Keys(const std::string& keys) const { xdotool("key --delay 60 " + keys); }
  // Letters, digits and the few signs of an account or a card (no quote, no blank).
  void Type(const std::string& text) const { xdotool("type --delay 40 '" + text + "'"); }
  // Any text (Chinese too) into the focused field: through the clipboard, then Ctrl+V. The
  // clipboard's owner stays until the next paste or the end.
  void Paste(const std::string& text) {
    StopProcess(clipboard_);
    const auto file = folder_ / "clipboard.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    clipboard_ = SpawnProcess({"xclip", "-quiet", "-selection", "clipboard", "-i", file.string()},
                              (folder_ / "xclip.log").string(), {"DISPLAY=" + display_.Name()});
    // xclip owns the selection a moment after it starts.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp &&
           command("xclip -selection clipboard -o 2>/dev/null") != text) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Keys("ctrl+v");
  }

  // ---- What X shows ----------------------------------------------------------------------------
  // The mapped windows whose name matches the regular expression (xdotool's).
  std::vector<std::string> VisibleWindows(const std::string& nameRegex) const {
    return lines(xdotool("search --onlyvisible --name '" + nameRegex + "'"));
  }
  // The mapped windows of the process (its pop-up menus included).
  std::set<std::string> VisibleWindowsOf(pid_t pid) const {
    const std::vector<std::string> all =
        lines(xdotool("search --all --onlyvisible --pid " + std::to_string(pid) + " ''"));
    return {all.begin(), all.end()};
  }
  // The centre of the notification area's only icon, in screen coordinates.
  std::pair<int, int> TrayIconCentre() const {
    const std::vector<std::string> tray = lines(xdotool("search --onlyvisible --class trayer"));
    if (tray.empty()) return {-1, -1};
    std::istringstream shell(xdotool("getwindowgeometry --shell " + tray.front()));
    int x = 0, y = 0, w = 0, h = 0;
    for (std::string line; std::getline(shell, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") x = value;
      if (key == "Y") y = value;
      if (key == "WIDTH") w = value;
      if (key == "HEIGHT") h = value;
    }
    return {x + w / 2, y + h / 2};
  }
  // A picture of the window (or of the whole screen for "root") in X's own dump format, for
  // a person to look at (convert xwd:file png:file); gives the path.
  std::string Screenshot(const std::string& window, const std::filesystem::path& file) const {
    const std::string which = window == "root" ? "-root" : "-id " + window;
    command("xwd -silent " + which + " -out '" + file.string() + "'");
    return file.string();
  }

 private:
  std::string command(const std::string& line) const {
    std::string output;
    if (FILE* pipe = popen(("DISPLAY=" + display_.Name() + " " + line).c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
      pclose(pipe);
    }
    return output;
  }
  std::string xdotool(const std::string& arguments) const {
    return command("xdotool " + arguments + " 2>/dev/null");
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }

  std::filesystem::path folder_;
  PrivateDisplay display_;
  std::filesystem::path runtime_;
  pid_t bus_ = -1;
  pid_t clipboard_ = -1;
  std::string busAddress_;
};
