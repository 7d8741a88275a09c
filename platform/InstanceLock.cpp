#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "basekit/Clock.h"

namespace {
constexpr std::chrono::milliseconds kRetryPause{100};

std::mutex heldLock;
std::string heldPath;  // the file this process holds, "" while none; guarded by heldLock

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
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Refused("cannot open " + path + ": " + std::strerror(errno));
  Clock& clock = CurrentClock();
  const Clock::TimePoint deadline = clock.Now() + wait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      close(fd);
      return Refused("cannot lock " + path + ": " + std::strerror(err));
    }
    if (clock.Now() >= deadline) {
      close(fd);
      return Refused(kAlreadyRunningText);
    }
    clock.SleepFor(kRetryPause);
  }
  // The descriptor stays open for the rest of the process: closing it would let the lock go.
  heldPath = path;
  return {true, ""};
}
