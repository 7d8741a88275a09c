// The crash test's handle on its child process: starts the child (its output appended to a
// log file) and kills it with SIGKILL, at once from any thread (the fake marketplace's server
// thread, while the child waits for that answer) or at a deadline, and waits for its end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "basekit/Clock.h"

extern char** environ;

class FaultChild {
 public:
  enum class End { Killed, Stopped, Exited };

  // Starts the program with the arguments, in the working folder and environment of this
  // process; standard output and error are appended to the log.
  void Start(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    std::lock_guard hold(lock_);
    pid_ = pid;
    killed_ = false;
    killAt_.reset();
  }

  // Kills the running child now; nothing when it is gone or already killed.
  void KillNow() {
    std::lock_guard hold(lock_);
    killLocked();
  }

  // Kills the running child once the delay has passed (the earliest deadline set holds).
  void KillAfter(Clock::Duration delay) {
    std::lock_guard hold(lock_);
    if (pid_ == 0 || killed_) return;
    const Clock::TimePoint at = CurrentClock().Now() + delay;
    if (!killAt_ || at < *killAt_) killAt_ = at;
  }

  // Waits until the child has ended, killing it at its deadline, or killing it as stopped
  // once finished() holds (asked every poll interval). The exit status of a child that ended
  // by itself goes to exitStatus.
  End Wait(const std::function<bool()>& finished, Clock::Duration poll, int* exitStatus) {
    bool stopped = false;
    for (auto lastPoll = CurrentClock().Now();;) {
      siginfo_t info{};
      // WNOWAIT: the child stays unreaped, so its pid cannot be reused while KillNow may run.
      if (waitid(P_PID, pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
        break;
      }
      {
        std::lock_guard hold(lock_);
        if (killAt_ && CurrentClock().Now() >= *killAt_) killLocked();
      }
      if (!isKilled() && CurrentClock().Now() - lastPoll >= poll) {
        lastPoll = CurrentClock().Now();
        if (finished()) {
          stopped = true;
          KillNow();
        }
      }
      CurrentClock().SleepFor(std::chrono::milliseconds(1));
    }
    pid_t child;
    bool killed;
    {
      std::lock_guard hold(lock_);
      child = pid_;
      killed = killed_;
      pid_ = 0;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (exitStatus) *exitStatus = status;
    if (stopped) return End::Stopped;
    return killed ? End::Killed : End::Exited;
  }

 private:
  pid_t pid() {
    std::lock_guard hold(lock_);
    return pid_;
  }
  bool isKilled() {
    std::lock_guard hold(lock_);
    return killed_;
  }
  void killLocked() {
    if (pid_ == 0 || killed_) return;
    ::kill(pid_, SIGKILL);
    killed_ = true;
  }

  std::mutex lock_;
  pid_t pid_ = 0;
  bool killed_ = false;
  std::optional<Clock::TimePoint> killAt_;
};
