/*
 * Starts and ends the Win32 programs of the Wine tests as children of the test: each is spawned
 * with posix_spawnp under the prefix set in the environment, with its output appended to a log in
 * the folder. Readiness is seen by polling the file system or the log every 50 ms within a bound.
 * The constructor sets the prefix and umask and ends any wineserver of the prefix; the starts come
 * after it, and the fake client must be started before Script can reach it. Ended processes have
 * their ids set to -1, so End, Restart and the destructor skip them. Script keeps bytes read past
 * an answer's "." in pending_ for the next call.
 */
#include "tests/fakes/WineDesktop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "platform/ImHelperProtocol.h"

extern char** environ;

namespace {
// The first start makes the prefix, which takes a while.
constexpr std::chrono::seconds kStartBound{180};

// Tries each colon-separated folder of PATH; "a:b" gives "a/wine" then "b/wine". A trailing colon
// adds an empty folder, and an unset PATH tries only "/wine".
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The Windows name of a Linux path (Wine maps / to Z:).
std::string WindowsPath(const std::string& path) {
  // For example "/tmp/t/fakeim.port" becomes "Z:\tmp\t\fakeim.port".
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// Waits until the path holds what `there` looks for (not whatever else may have been put there).
bool WaitFor(const std::string& path, pid_t process, const std::function<bool(const struct stat&)>& there) {
  // lstat does not follow a link at the path. A process id above 0 lets a program that has already
  // exited (reaped here) give false at once instead of after the whole bound.
  auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && there(status)) return true;
    if (process > 0 && waitpid(process, nullptr, WNOHANG) == process) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WaitForFile(const std::string& path, pid_t process) {
  return WaitFor(path, process, [](const struct stat& status) { return S_ISREG(status.st_mode); });
}
}  // namespace

// prefix_ is built from setup_, which is declared before it and so is set first.
WineDesktop::WineDesktop(Setup setup) : setup_(std::move(setup)), prefix_(setup_.Folder + "/prefix") {
  std::filesystem::create_directories(setup_.Folder);
  // Set in this process's environment, so every program spawned later inherits them.
  setenv("WINEPREFIX", prefix_.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  // As beside a seller's IM client: the wineserver and the helper run with a umask that lets
  // others read what they make. A server of this prefix left with another umask goes first.
  umask(022);
  Run({"wineserver", "-k"});
  // The server killed may still be ending; a program started meanwhile meets it and ends.
  Run({"wineserver", "-w"});
}

WineDesktop::~WineDesktop() {
  // The helpers go before the fake client.
  if (script_ >= 0) close(script_);
  End(secondHelper_);
  End(helper_);
  End(fakeClient_);
}

// Gives the first reason found, in this order.
std::string WineDesktop::Missing(const Setup& setup) {
  if (!OnPath("wine")) return "wine is not installed";
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display (run under xvfb-run)";
  for (const std::string& program : {setup.FakeClient, setup.Helper}) {
    if (program.empty()) return "the Win32 programs are not built (no mingw-w64 or wineg++)";
    if (!std::filesystem::exists(program)) return program + " was not built";
  }
  return "";
}

pid_t WineDesktop::Start(const std::vector<std::string>& arguments, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string logPath = setup_.Folder + "/" + log;
  // Standard output is opened for appending and standard error duplicated onto it, so both streams
  // of every start with this log name share one file; 0600 applies only when the file is created.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t process = -1;
  // argv borrows the argument strings, which outlive the call; posix_spawnp looks argv[0] up in
  // PATH.
  if (posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ) != 0) process = -1;
  posix_spawn_file_actions_destroy(&actions);
  return process;
}

void WineDesktop::Run(const std::vector<std::string>& arguments) {
  pid_t process = Start(arguments, "wineserver.log");
  // Its output goes to wineserver.log.
  if (process > 0) waitpid(process, nullptr, 0);
}

void WineDesktop::End(pid_t& process) {
  // Ids of 0 or below mean never started or already ended.
  if (process <= 0) return;
  kill(process, SIGKILL);
  waitpid(process, nullptr, 0);
  process = -1;
}

bool WineDesktop::StartFakeClient(std::string& error) {
  std::string portFile = setup_.Folder + "/fakeim.port";
  // A port file left by an earlier client would otherwise be read before the new one writes its
  // own.
  std::filesystem::remove(portFile);
  fakeClient_ = Start({"wine", setup_.FakeClient, "--serve", WindowsPath(portFile)}, "fakeim.log");
  if (fakeClient_ < 0 || !WaitForFile(portFile, fakeClient_)) {
    error = "the fake IM client did not start (see " + setup_.Folder + "/fakeim.log)";
    return false;
  }
  int port = 0;
  // The fake client writes the port to a temporary name and renames it, so the regular file found
  // holds the whole number.
  std::ifstream(portFile) >> port;
  script_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A fake client that stops answering fails the test instead of stalling it.
  timeval bound{30, 0};
  setsockopt(script_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(script_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot reach the fake IM client's script port";
    return false;
  }
  return true;
}

std::string WineDesktop::HelperSocket() const {
  // Wine's user folder takes the Unix user's name; "root" when the id has no passwd entry.
  const passwd* user = getpwuid(geteuid());
  return prefix_ + "/drive_c/users/" + (user ? user->pw_name : "root") +
         "/AppData/Roaming/Tidewell/" + imhelper::kSocketFileName;
}

bool WineDesktop::StartHelper(std::string& error, int messageBoundMs) {
  std::error_code ignored;
  // The error_code overload keeps a missing socket from throwing.
  std::filesystem::remove(HelperSocket(), ignored);
  return StartHelperOver(error, messageBoundMs);
}

bool WineDesktop::StartHelperOver(std::string& error, int messageBoundMs) {
  return StartHelperAs(helper_, error, messageBoundMs);
}

bool WineDesktop::StartHelperUntilLogged(std::string& error, int messageBoundMs, const std::string& line) {
  // The log is appended to, so the search starts past what earlier helpers wrote.
  const size_t before = HelperLog().size();
  helper_ = Start({"wine", setup_.Helper, "--message-bound-ms", std::to_string(messageBoundMs)},
                  "imhelper.log");
  auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (helper_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (HelperLog().find(line, before) != std::string::npos) return true;
    if (waitpid(helper_, nullptr, WNOHANG) == helper_) {
      helper_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached when the start failed, the helper exited, or the bound passed; in the last case
  // helper_ still runs.
  error = "the IM helper did not say \"" + line + "\" (see " + setup_.Folder + "/imhelper.log)";
  return false;
}

bool WineDesktop::StartSecondHelper(std::string& error, int messageBoundMs) {
  return StartHelperAs(secondHelper_, error, messageBoundMs);
}

void WineDesktop::KillSecondHelper() { End(secondHelper_); }

bool WineDesktop::StartHelperAs(pid_t& process, std::string& error, int messageBoundMs) {
  // A socket there already (a killed helper's) is not the new helper's.
  struct stat before {};
  // When nothing is there, lstat fails and `before` stays zeroed, so any socket found later
  // differs from it.
  lstat(HelperSocket().c_str(), &before);
  process = Start({"wine", setup_.Helper, "--message-bound-ms", std::to_string(messageBoundMs)},
                  "imhelper.log");
  auto published = [&before](const struct stat& status) {
    // Inode and device together tell a socket made again at the same name from the one seen before
    // the start.
    return S_ISSOCK(status.st_mode) && (status.st_ino != before.st_ino || status.st_dev != before.st_dev);
  };
  if (process < 0 || !WaitFor(HelperSocket(), process, published)) {
    error = "the IM helper did not start (see " + setup_.Folder + "/imhelper.log)";
    return false;
  }
  return true;
}

void WineDesktop::Restart(mode_t mask) {
  if (script_ >= 0) close(script_);
  script_ = -1;
  // Unread bytes of the old connection must not be taken as the next connection's answers.
  pending_.clear();
  End(secondHelper_);
  End(helper_);
  End(fakeClient_);
  // Set before the server is started again, so the next programs and the server they start inherit
  // it.
  umask(mask);
  Run({"wineserver", "-k"});
  // The server killed writes the registry files as it ends.
  Run({"wineserver", "-w"});
}

void WineDesktop::KillHelper() { End(helper_); }

bool WineDesktop::InterruptHelper() {
  // False when no helper runs or the signal cannot be sent; after 30 s without an exit helper_ is
  // kept.
  if (helper_ <= 0 || kill(helper_, SIGINT) != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(helper_, nullptr, WNOHANG) == helper_) {
      helper_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string WineDesktop::HelperLog() const {
  std::ifstream in(setup_.Folder + "/imhelper.log");
  // Reads the whole file on each call; empty when there is none yet.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> WineDesktop::Script(const std::vector<std::string>& fields) {
  std::string line;
  // For example {"now", "bob", "chat x"} becomes "now\tbob\tchat x\n".
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
  line += "\n";
  std::vector<std::string> answer;
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE; a short send also
  // counts as failing.
  if (script_ < 0 || send(script_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return {"error: no script connection"};
  }
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string got = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // The "." line ends the answer and is not part of it.
      if (got == ".") return answer;
      answer.push_back(got);
      continue;
    }
    char buffer[4096];
    ssize_t got = recv(script_, buffer, sizeof buffer, 0);
    // A close, an error, or the 30-second receive bound gives this one-line answer; what was read
    // stays in pending_.
    if (got <= 0) return {"error: the fake IM client closed the script connection"};
    pending_.append(buffer, static_cast<size_t>(got));
  }
}
