// posix_spawn keeps the starter's open standard streams and reports a file that cannot be run
// (missing, not executable) as the start's error rather than as a child that exits.
//
// The report travels over a pipe: the started program finds its write end at a fixed
// descriptor named in its environment, writes one byte and closes it. The end of the pipe
// without that byte means the program ended (or closed it) without reporting.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basekit/Clock.h"

extern char** environ;

namespace {
constexpr const char* kReportVariable = "TIDEWELL_START_REPORT_FD";
// Where the started program finds the pipe's write end.
constexpr int kReportFd = 3;

std::vector<char*> argvOf(std::vector<String>& words) {
  std::vector<char*> argv;
  for (String& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// The environment without any report variable of our own, plus the given extra entries.
std::vector<String> environmentWith(const std::vector<String>& extra) {
  std::vector<String> entries;
  const String own = String(kReportVariable) + "=";
  for (char** entry = environ; *entry; ++entry) {
    if (!String(*entry).starts_with(own)) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

String spawn(const String& path, const std::vector<String>& args,
             posix_spawn_file_actions_t* actions, const std::vector<String>& extraEnvironment,
             pid_t& pid) {
  std::vector<String> words = args.empty() ? std::vector<String>{path} : args;
  std::vector<char*> argv = argvOf(words);
  std::vector<String> entries = environmentWith(extraEnvironment);
  std::vector<char*> envp = argvOf(entries);
  int error = posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), envp.data());
  if (error != 0) return "start " + path + ": " + std::strerror(error);
  return "";
}

String endedText(int status) {
  if (WIFEXITED(status)) return "程序已退出，退出码 " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "程序被信号 " + std::to_string(WTERMSIG(status)) + " 结束";
  return "程序已结束";
}

// The pipe's ends, both close-on-exec and above the fixed descriptor, so that moving the write
// end there in the child is a real copy.
bool reportPipe(int ends[2]) {
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ends[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, kReportFd + 1);
    ::close(raw[i]);
  }
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  for (int i = 0; i < 2; ++i)
    if (ends[i] >= 0) ::close(ends[i]);
  return false;
}
}  // namespace

ProcessStart StartProcess(const String& path, const std::vector<String>& args) {
  ProcessStart started;
  pid_t pid = -1;
  started.error = spawn(path, args, nullptr, {}, pid);
  if (started.error.empty()) started.pid = pid;
  return started;
}

ReportedStart StartProcessAndAwaitReport(const String& path, const std::vector<String>& args,
                                         std::chrono::milliseconds bound) {
  ReportedStart result;
  int ends[2];
  if (!reportPipe(ends)) {
    result.error = String("pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kReportFd);
  pid_t pid = -1;
  result.error =
      spawn(path, args, &actions, {String(kReportVariable) + "=" + std::to_string(kReportFd)}, pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (!result.error.empty()) {
    ::close(ends[0]);
    return result;
  }

  Clock& clock = CurrentClock();
  const Clock::TimePoint deadline = clock.Now() + bound;
  bool ended = false;  // the pipe closed without the report
  for (;;) {
    pollfd ready{ends[0], POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
      char byte = 0;
      const ssize_t n = ::read(ends[0], &byte, 1);
      if (n == 1) {
        result.reported = true;
        break;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended = true;
        break;
      }
    }
    if (clock.Now() >= deadline) break;
    clock.SleepFor(std::chrono::milliseconds(20));
  }
  ::close(ends[0]);
  if (result.reported) return result;
  // Ended, or silent past the bound: either way it is not running as the new program.
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.error = ended ? endedText(status)
                       : "程序在 " + std::to_string(bound.count() / 1000) + " 秒内没有报告启动";
  return result;
}

namespace {
// The starter's pipe once kept: -1 when there is none (or it has been used).
int keptReportFd = -1;
bool reportKept = false;
}  // namespace

void KeepStartReport() {
  if (reportKept) return;
  reportKept = true;
  const char* value = std::getenv(kReportVariable);
  if (!value) return;
  const String fdText = value;
  ::unsetenv(kReportVariable);
  if (fdText != std::to_string(kReportFd)) return;
  // Only the pipe the starter handed over: the descriptor could be anything else otherwise.
  struct stat st;
  if (::fstat(kReportFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // Programs started from here do not inherit it.
  if (::fcntl(kReportFd, F_SETFD, FD_CLOEXEC) != 0) return;
  keptReportFd = kReportFd;
}

void ReportProcessStarted() {
  KeepStartReport();
  if (keptReportFd < 0) return;
  const char byte = '1';
  while (::write(keptReportFd, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(keptReportFd);
  keptReportFd = -1;
}
