// Processes for the shell's start-up tests: a private X server (Xvfb, optionally with the
// openbox window manager and the trayer notification area), and the program's start-up run in
// a child process in a folder of its own with its standard error in a file, so that a test
// reads its log, sees its exit code and how soon it ended. Every process is stopped by its id.
// Also what X shows of a window (xwininfo, import). Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Starts the program with the arguments, standard output and error into the file, in the
// environment given (added to this process's); gives its id or -1.
inline pid_t SpawnProcess(const std::vector<std::string>& args, const std::string& logFile,
                          const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extraEnv) replaced |= x.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Waits up to the bound for the process to end; its exit code, or none (still running).
inline std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!WaitForExit(pid, std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    WaitForExit(pid, std::chrono::seconds(5));
  }
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An X server of the test's own, with the notification area of trayer when asked, and the
// openbox window manager when asked (started before the notification area).
class PrivateDisplay {
 public:
  // The screen is 1280x1024 unless given (WIDTHxHEIGHT, such as "800x600").
  PrivateDisplay(const std::filesystem::path& folder, bool tray, bool windowManager = false,
                 const std::string& screen = "1280x1024") {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipeEnds[1], 3);
    const std::string log = (folder / "xvfb.log").string();
    posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string depth = screen + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", depth.c_str(),
                          "-dpi", "96", "-nolisten", "tcp", "-noreset", nullptr};
    posix_spawnp(&xvfb_, "Xvfb", &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    close(pipeEnds[1]);
    char number[16] = {};
    const ssize_t n = read(pipeEnds[0], number, sizeof number - 1);
    close(pipeEnds[0]);
    if (n <= 0) return;
    display_ = ":" + std::string(number, static_cast<size_t>(n));
    while (!display_.empty() && (display_.back() == '\n')) display_.pop_back();
    if (windowManager) startWindowManager(folder);
    if (tray) startTray(folder);
  }
  ~PrivateDisplay() {
    StopProcess(trayer_);
    StopProcess(openbox_);
    StopProcess(xvfb_);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& Name() const { return display_; }
  bool Ready() const {
    return !display_.empty() && (!wantTray_ || trayUp_) && (!wantWindowManager_ || managerUp_);
  }

 private:
  // Up once it has announced itself on the root window.
  void startWindowManager(const std::filesystem::path& folder) {
    wantWindowManager_ = true;
    openbox_ = SpawnProcess({"openbox", "--sm-disable"}, (folder / "openbox.log").string(),
                            {"DISPLAY=" + display_});
    const std::string probe = "DISPLAY=" + display_ +
                              " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!managerUp_ && std::chrono::steady_clock::now() < giveUp) {
      managerUp_ = std::system(probe.c_str()) == 0;
      if (!managerUp_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void startTray(const std::filesystem::path& folder) {
    wantTray_ = true;
    trayer_ = SpawnProcess({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                            "request", "--height", "24", "--SetDockType", "true", "--transparent",
                            "false"},
                           (folder / "trayer.log").string(), {"DISPLAY=" + display_});
    const std::string probe =
        "DISPLAY=" + display_ + " xdotool search --class trayer >/dev/null 2>&1";
    // A generous bound: on a loaded machine trayer can take many seconds to map its window.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!trayUp_ && std::chrono::steady_clock::now() < giveUp) {
      trayUp_ = std::system(probe.c_str()) == 0;
      if (!trayUp_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Its window shows a moment before it owns the notification area's selection.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  pid_t xvfb_ = -1;
  pid_t trayer_ = -1;
  pid_t openbox_ = -1;
  std::string display_;
  bool wantTray_ = false;
  bool trayUp_ = false;
  bool wantWindowManager_ = false;
  bool managerUp_ = false;
};
