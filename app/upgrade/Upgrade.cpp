#include "app/upgrade/Upgrade.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "app/upgrade/UpgradeBuild.h"
#include "app/upgrade/UpgradeBzip2.h"
#include "app/upgrade/UpgradeCommandLine.h"
#include "app/upgrade/UpgradeFile.h"
#include "app/upgrade/UpgradeLock.h"
#include "app/upgrade/UpgradeSwap.h"
#include "app/upgrade/UpgradeVersion.h"
#include "basekit/File.h"
#include "basekit/Hosts.h"
#include "basekit/Log.h"
#include "basekit/Time.h"
#include "channels/MessageBox.h"
#include "platform/ExecutableFormat.h"
#include "platform/InstanceLock.h"
#include "platform/ModuleFileName.h"
#include "platform/Process.h"
#include "service/MyHttp.h"

namespace {
const String kVersionQuery = "/?m=Msg&a=getVer";
const String kDownloadPath = "/down/Tidewell2014.exe.bz2";
const String kQuestionTitle = "自动更新";
const String kQuestionText =
    "新的版本已经下载完成，立即更新吗？\r\n\r\n【确定】立即重启程序，以完成更新\r\n"
    "【取消】下次启动程序时更新";
const String kCopySuffix = ".upgrade.exe";
// The program before an upgrade role is ending while the role starts.
constexpr std::chrono::seconds kLockWait{5};
// How long the copy waits for the new program to report that it runs: its instance lock wait,
// the start of its modules and its window start-up come first.
constexpr std::chrono::seconds kNewProgramStartBound{60};
const String kNotExecutable = "新程序不是本平台的可执行文件：";

std::mutex shellLock;
UpgradeQuestion question;
ProcessEnd processEnd;
std::shared_future<void> versionCheckDone;
// The first start after an upgrade, until its window is up.
bool finishPending = false;

String updateFileOf(const String& executable) { return executable + ".bz2"; }
String copyOf(const String& executable) { return executable + kCopySuffix; }

// One log line of operands separated by blanks.
void logWords(std::initializer_list<std::string_view> words) {
  String line;
  for (std::string_view word : words) {
    if (!line.empty()) line += ' ';
    line.append(word);
  }
  LogLine(line);
}

String joined(const std::vector<String>& words) {
  String line;
  for (const String& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

[[noreturn]] void endProcess(int code) {
  ProcessEnd end;
  {
    std::lock_guard<std::mutex> guard(shellLock);
    end = processEnd;
  }
  if (end) end(code);
  std::fflush(nullptr);
  _exit(code);
}

// Starts the program and logs the result as the swap's steps do; true when it runs.
bool startLogged(const String& program, const std::vector<String>& args) {
  ProcessStart started = StartProcess(program, args);
  if (started.error.empty()) {
    LogLine("启动处理，结果：");
  } else {
    logWords({"启动处理，结果：", started.error});
  }
  return started.error.empty();
}

// The authenticity check run after the download, in upgrade1 and in upgrade2: the verified
// compressed executable when the file is a genuine newer release; otherwise the reason is
// logged, the file deleted and nothing given. The caller decompresses exactly these bytes.
std::optional<std::string> verifiedOrDeleted(const String& updateFile, UpdateFileRead read) {
  if (!read.error.empty()) LogLine(read.error);
  UpdateCheck check = VerifyUpdate(read.bytes, BuiltInPublicKeyHex(), BuiltInVersion());
  if (!check.ok) {
    LogLine(check.error);
    ::unlink(updateFile.c_str());
    return std::nullopt;
  }
  return std::move(read.bytes);  // now the stream alone
}

// The waiting-update check: an update file beside the executable (or one that cannot be
// opened for another reason than its absence) is applied, and the process ends once the
// upgrade copy runs.
void applyWaitingUpdate(const String& updateFile) {
  // Neither a FIFO nor a link at the name may hold up the start.
  int fd = OpenUpdateFile(updateFile);
  if (fd < 0 && errno == ENOENT) return;
  if (fd >= 0) ::close(fd);
  if (upgrade1()) endProcess(0);
}

void removeLeftovers(const String& executable) {
  UpgradeLock lock(executable, kLockWait);
  if (!lock.Held()) {
    // Another upgrade of this executable is under way: its files are not ours to remove.
    LogLine(lock.Error());
    return;
  }
  for (const String& path :
       {updateFileOf(executable), copyOf(executable), OldExecutablePath(executable)}) {
    LogLine("Delete:" + path);
    ::unlink(path.c_str());
  }
}

// The version check on its thread, after the step given (if any): nothing escapes it.
void startVersionCheck(const String& updateFile, std::function<void()> first = {}) {
  auto done = std::make_shared<std::promise<void>>();
  {
    std::lock_guard<std::mutex> guard(shellLock);
    versionCheckDone = done->get_future().share();
  }
  std::thread([updateFile, first, done] {
    try {
      if (first) first();
      checkRemoteVersion(updateFile);
    } catch (const std::exception& e) {
      LogLine(String("checkRemoteVersion: ") + e.what());
    } catch (...) {
      LogLine("checkRemoteVersion: unknown failure");
    }
    done->set_value();
  }).detach();
}

// The copy gives the seller the old, unchanged program back after a failed swap.
[[noreturn]] void restartOldProgram(const String& target) {
  std::vector<String> args = {"upgrade_finish", "upgrade_finish"};
  logWords({target, joined(args)});
  startLogged(target, args);
  endProcess(1);
}
}  // namespace

bool MainWindowUpgradeQuestion(const String& title, const String& text) {
  return CurrentMessageBoxes().Ask(nullptr, title, text, MessageBoxButtons::OkCancel) ==
         MessageBoxAnswer::Ok;
}

void SetUpgradeQuestion(UpgradeQuestion ask) {
  std::lock_guard<std::mutex> guard(shellLock);
  question = std::move(ask);
}

void WaitForVersionCheck() {
  std::shared_future<void> done;
  {
    std::lock_guard<std::mutex> guard(shellLock);
    done = versionCheckDone;
  }
  if (done.valid()) done.wait();
}

String GetAppFileName() {
  auto [path, err] = GetModuleFileName();
  if (err) LogLine(String("GetAppFileName: ") + err->what());
  return path;
}

void UpgradeCheck(int argc, char** argv, ProcessEnd end) {
  {
    std::lock_guard<std::mutex> guard(shellLock);
    processEnd = std::move(end);
  }
  std::vector<String> words = CommandWords(argc, argv);
  if (IsRefusedCommandLine(words)) {
    std::fputs(UsageNote().c_str(), stderr);
    endProcess(2);
  }
  const String executable = GetAppFileName();
  if (!words.empty()) {
    LogLine("App:" + executable);
    LogLine(joined(words));
  }
  switch (RoleOf(words)) {
    case UpgradeRole::Normal:
      UpgradeCheckVer(false);
      return;
    case UpgradeRole::Finish:
      // The copy keeps the old program until this one reports that its window is up, so
      // nothing it would need to restore the old one is removed before then.
      KeepStartReport();
      {
        std::lock_guard<std::mutex> guard(shellLock);
        finishPending = true;
      }
      return;
    case UpgradeRole::Copy:
      // The copy runs no version check of its own: it only swaps the executable.
      applyWaitingUpdate(updateFileOf(executable));
      Sleep(1);
      upgrade(words);
  }
}

void UpgradeStartShown() {
  {
    std::lock_guard<std::mutex> guard(shellLock);
    if (!std::exchange(finishPending, false)) return;
  }
  ReportProcessStarted();
  UpgradeCheckVer(true);
}

void UpgradeCheckVer(bool firstStartAfterUpgrade) {
  const String executable = GetAppFileName();
  const String updateFile = updateFileOf(executable);
  if (!firstStartAfterUpgrade) {
    applyWaitingUpdate(updateFile);
    startVersionCheck(updateFile);
    return;
  }
  // Off the UI thread: the copy ends meanwhile, then its leftovers go before the check.
  startVersionCheck(updateFile, [executable] {
    Sleep(1);
    removeLeftovers(executable);
  });
}

void checkRemoteVersion(const String& updateFile) {
  auto [reply, queryErr] = GetContent(kPublisherBase + kVersionQuery);
  if (queryErr) return;
  logWords({"Local Ver:", BuiltInVersionText(), " Remote Ver:", reply});
  if (reply.ToInt() <= BuiltInVersion()) return;
  const String address = kPublisherDownloadBase + kDownloadPath;
  logWords({"Start Download From ", address});
  auto [bytes, downloadErr] = GetBytes(address);
  if (downloadErr) {
    logWords({"Download Error:", downloadErr->what()});
    return;
  }
  LogLine("Download OK");
  // A fresh file takes the name, so nothing planted there is followed or waited on. A failed
  // write is not reported by itself: the check below then refuses the file.
  (void)FileReplaceContents(updateFile, bytes);
  std::string().swap(bytes);  // not held while the file is read back
  logWords({"Have Created File:", updateFile});
  if (!verifiedOrDeleted(updateFile, ReadUpdateFile(updateFile))) return;

  UpgradeQuestion ask;
  {
    std::lock_guard<std::mutex> guard(shellLock);
    ask = question;
  }
  if (!ask) return;  // no main window yet: the update is applied at the next start
  if (ask(kQuestionTitle, kQuestionText) && upgrade1()) endProcess(0);
}

bool upgrade1() {
  const String executable = GetAppFileName();
  const String updateFile = updateFileOf(executable);
  const String copy = copyOf(executable);
  // The update file is checked before anything is made, so a file that fails leaves nothing.
  UpdateFileRead read = ReadUpdateFile(updateFile);
  if (!read.error.empty() && !read.tooLarge) {
    logWords({"打开文件", updateFile, "失败"});
    LogLine(read.error);  // a link or a special file at the name is left alone
    return false;
  }
  if (read.error.empty() && read.bytes.empty()) {
    logWords({"文件", updateFile, "大小异常"});
    ::unlink(updateFile.c_str());
    return false;
  }
  std::optional<std::string> stream = verifiedOrDeleted(updateFile, std::move(read));
  if (!stream) return false;
  // A genuine release that is no program of this platform would leave no program running.
  Bunzip2Head head = Bunzip2HeadOf(*stream, kExecutableHeadBytes);
  const String foreign =
      head.error.empty() ? ForeignExecutableReason(head.bytes, OwnExecutableHead()) : head.error;
  stream.reset();
  if (!foreign.empty()) {
    LogLine(kNotExecutable + foreign);
    ::unlink(updateFile.c_str());
    return false;
  }
  auto lock = std::make_unique<UpgradeLock>(executable, std::chrono::milliseconds(0));
  if (!lock->Held()) {
    LogLine(lock->Error());
    return false;
  }
  int copyFd = CreateExecutableFile(copy);
  if (copyFd < 0) {
    LogLine("文件创建失败");
    return false;
  }
  int executableFd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
  String copyError;
  if (executableFd < 0) {
    LogLine("文件打开失败");
  } else if (copyError = CopyFileBytes(executableFd, copyFd); !copyError.empty()) {
    LogLine("复制文件失败");
    LogLine(copyError);
  }
  std::vector<String> args = {"upgrade", "upgrade2", executable};
  if (executableFd >= 0 && copyError.empty()) logWords({copy, joined(args)});
  if (executableFd >= 0) ::close(executableFd);
  ::close(copyFd);
  // A copy left unfinished, or one that does not run, is removed again.
  if (executableFd < 0 || !copyError.empty() || !startLogged(copy, args)) {
    ::unlink(copy.c_str());
    return false;
  }
  // Held until this process ends; the copy takes it over.
  lock.release();
  return true;
}

void upgrade(const std::vector<String>& words) {
  if (words.size() < 2 || words[1].empty()) {
    upgrade1();
    endProcess(0);
  }
  upgrade2(words);
}

void upgrade2(const std::vector<String>& words) {
  String target = words.size() > 1 ? words[1] : "";
  if (target == "upgrade2") target = words.size() > 2 ? words[2] : "";
  if (target.empty()) {
    LogLine("没有要更新的程序路径，不更新");
    endProcess(1);
  }
  LogLine(target);
  // Only the executable this copy was made from: a command line cannot aim it elsewhere.
  const String own = GetAppFileName();
  if (!own.ends_with(kCopySuffix) || target != own.substr(0, own.size() - kCopySuffix.size())) {
    logWords({"拒绝更新：", target, "不是本更新副本的程序"});
    endProcess(1);
  }
  UpgradeLock lock(target, kLockWait);
  if (!lock.Held()) {
    LogLine(lock.Error());
    restartOldProgram(target);
  }
  const String updateFile = updateFileOf(target);
  UpdateFileRead read = ReadUpdateFile(updateFile);
  if (read.absent) {
    LogLine("文件 " + updateFile + "不存在");
    restartOldProgram(target);
  }
  if (!read.error.empty() && !read.tooLarge) {
    LogLine("文件打开失败");
    restartOldProgram(target);
  }
  std::optional<std::string> stream = verifiedOrDeleted(updateFile, std::move(read));
  if (!stream) restartOldProgram(target);
  SwapResult swap = ReplaceExecutable(target, *stream, OwnExecutableHead());
  stream.reset();
  if (swap.failure == SwapFailure::NotExecutable) {
    LogLine(kNotExecutable + swap.error);
    restartOldProgram(target);
  }
  if (swap.failure != SwapFailure::None) {
    LogLine(swap.failure == SwapFailure::Create  ? "文件创建失败"
            : swap.failure == SwapFailure::SetUp ? "解压文件失败"
                                                 : "复制文件失败");
    LogLine(swap.error);
    restartOldProgram(target);
  }
  std::vector<String> args = {"upgrade_finish", "upgrade_finish"};
  logWords({target, joined(args)});
  // The new program takes the working folder's lock as it starts.
  ReleaseInstanceLock();
  ReportedStart started = StartProcessAndAwaitReport(target, args, kNewProgramStartBound);
  if (started.reported) {
    LogLine("启动处理，结果：");
    endProcess(0);
  }
  logWords({"启动处理，结果：", started.error});
  // The old program, kept under its second name, takes its place again.
  if (const String error = RestoreExecutable(target); !error.empty()) {
    LogLine(error);
  } else {
    logWords({"新程序没有运行起来，已恢复原来的程序：", target});
  }
  restartOldProgram(target);
}
