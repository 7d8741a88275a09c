#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <unistd.h>

#include "platform/LockFile.h"

namespace {
std::mutex heldLock;
std::string heldPath;  // the file this process holds, "" while none; guarded by heldLock
int heldFd = -1;       // its descriptor; guarded by heldLock

InstanceLockResult Refused(std::string message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return {false, std::move(message)};
}
}  // namespace

InstanceLockResult TakeInstanceLock(const std::string& path, std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> guard(heldLock);
  if (!heldPath.empty()) {
    if (heldPath == path) return {true, ""};
    return Refused("instance lock: " + heldPath + " is held already, not " + path);
  }
  // Not inherited: a process started from here (the upgrade copy) takes its own.
  const LockFileAttempt attempt = LockFileExclusively(path, wait);
  if (attempt.fd < 0) {
    if (attempt.error == EWOULDBLOCK && !attempt.openFailed) return Refused(kAlreadyRunningText);
    // Named in full: the seller must be able to tell which folder it is.
    const std::string named = std::filesystem::absolute(path).lexically_normal().string();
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
