/*
 * Takes the lock file beside the executable through LockFileExclusively and keeps its descriptor
 * until the destructor closes it. Each failure gets its own error text: a failed open, a lock held
 * by another program, or any other lock failure.
 */
#include "app/upgrade/UpgradeLock.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/LockFile.h"

String UpgradeLock::PathFor(const String& executable) { return executable + ".upgrade.lock"; }

UpgradeLock::UpgradeLock(const String& executable, std::chrono::milliseconds wait) {
  const String path = PathFor(executable);
  const LockFileAttempt attempt = LockFileExclusively(path, wait);
  fd_ = attempt.fd;
  if (attempt.openFailed) {
    error_ = "open " + path + ": " + std::strerror(attempt.error);
  } else if (fd_ < 0) {
    // EWOULDBLOCK means another holder has the lock and gets the busy message; any other errno is
    // reported as a lock failure.
    error_ = attempt.error == EWOULDBLOCK ? "另一个程序正在更新：" + path
                                          : "lock " + path + ": " + std::strerror(attempt.error);
  }
}

UpgradeLock::~UpgradeLock() {
  if (fd_ >= 0) ::close(fd_);
}
