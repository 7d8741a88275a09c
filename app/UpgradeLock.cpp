/*
 * Holds an exclusive flock on the lock file beside the executable, polling without blocking every
 * 100 ms until the wait ends; on failure only error_ is set and no descriptor is kept.
 */
#include "app/UpgradeLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "basekit/Clock.h"

String UpgradeLock::PathFor(const String& executable) { return executable + ".upgrade.lock"; }

UpgradeLock::UpgradeLock(const String& executable, std::chrono::milliseconds wait) {
  String path = PathFor(executable);
  // Close-on-exec: a process started while the lock is held must not keep it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = "open " + path + ": " + std::strerror(errno);
    return;
  }
  Clock& clock = CurrentClock();
  const Clock::TimePoint deadline = clock.Now() + wait;
  int failure = 0;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    failure = errno;
    // EINTR retries like contention; any other error ends the wait at once.
    if (failure != EWOULDBLOCK && failure != EINTR) break;
    if (clock.Now() >= deadline) {
      // A timeout is reported as contention, giving the message that another program is updating.
      failure = EWOULDBLOCK;
      break;
    }
    clock.SleepFor(std::chrono::milliseconds(100));
  }
  error_ = failure == EWOULDBLOCK ? "另一个程序正在更新：" + path
                                  : "lock " + path + ": " + std::strerror(failure);
  ::close(fd);
}

// Closing the descriptor releases the flock.
UpgradeLock::~UpgradeLock() {
  if (fd_ >= 0) ::close(fd_);
}
