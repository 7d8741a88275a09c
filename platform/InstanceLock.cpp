#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basekit/Log.h"
#include "platform/LockFile.h"
#include "platform/TrustedPath.h"

namespace {
std::mutex heldLock;
std::string heldPath;  // the file this process holds, "" while none; guarded by heldLock
int heldFd = -1;       // its descriptor; guarded by heldLock

InstanceLockResult Refused(std::string message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return {false, std::move(message)};
}

// The trusted-path rule for the lock: its folder must be the user's own and writable by nobody
// else, and a lock file there the user's own, no link (the user's own that others may read or
// write is closed to 0600, said once); "" when it passes, else what the seller reads. Judged
// before the file is opened, so a lock file of another owner is never opened nor waited for.
std::string Untrusted(const std::string& path, const std::string& named) {
  const uid_t user = geteuid();
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? "." : parent.string();
  struct stat status;
  if (lstat(folder.c_str(), &status) != 0) return {};  // the open names the failure
  const std::string folderNamed = std::filesystem::path(named).parent_path().string();
  if (trustedpath::Judgement judgement = trustedpath::Judge(status, user); !judgement.Sound()) {
    LogLine("instance lock: " + trustedpath::Refusal(folderNamed, judgement, 0700, user));
    return trustedpath::RefusalForSeller(folderNamed, judgement, 0700, user);
  }
  const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return {};
  const std::string name = std::filesystem::path(path).filename().string();
  const trustedpath::Kept kept = trustedpath::KeepFileAt(dir, name.c_str(), user, 0600);
  ::close(dir);
  if (kept.error != 0) {
    LogLine("instance lock: cannot close " + named + " to other users: " +
            std::strerror(kept.error));
    return trustedpath::NotClosedForSeller(named, 0600, kept.error);
  }
  if (!kept.judgement.Sound()) {
    LogLine("instance lock: " + trustedpath::Refusal(named, kept.judgement, 0600, user));
    return trustedpath::RefusalForSeller(named, kept.judgement, 0600, user);
  }
  if (kept.closedFrom != 0) {
    LogLine("instance lock: " + trustedpath::ClosedText(named, kept.closedFrom, 0600));
  }
  return {};
}
}  // namespace

InstanceLockResult TakeInstanceLock(const std::string& path, std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> guard(heldLock);
  if (!heldPath.empty()) {
    if (heldPath == path) return {true, ""};
    return Refused("instance lock: " + heldPath + " is held already, not " + path);
  }
  // Named in full: the seller must be able to tell which folder it is.
  const std::string named = std::filesystem::absolute(path).lexically_normal().string();
  if (std::string untrusted = Untrusted(path, named); !untrusted.empty()) return Refused(untrusted);
  // Not inherited: a process started from here (the upgrade copy) takes its own.
  const LockFileAttempt attempt = LockFileExclusively(path, wait);
  if (attempt.fd < 0) {
    if (attempt.error == EWOULDBLOCK && !attempt.openFailed) return Refused(kAlreadyRunningText);
    return Refused((attempt.openFailed ? "cannot open " : "cannot lock ") + named + ": " +
                   std::strerror(attempt.error));
  }
  // The descriptor stays open for the rest of the process: closing it would let the lock go.
  heldPath = path;
  heldFd = attempt.fd;
  return {true, ""};
}

void ReleaseInstanceLock() {
  std::lock_guard<std::mutex> guard(heldLock);
  if (heldFd >= 0) ::close(heldFd);
  heldFd = -1;
  heldPath.clear();
}
