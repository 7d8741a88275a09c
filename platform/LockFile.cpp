/*
 * Opens the lock file, then retries a non-blocking exclusive flock on the current clock until it
 * is taken or the deadline passes; only a taken lock keeps its descriptor open.
 */
#include "platform/LockFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "basekit/Clock.h"

LockFileAttempt LockFileExclusively(const std::string& path, std::chrono::milliseconds wait) {
  LockFileAttempt attempt;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    attempt.openFailed = true;
    attempt.error = errno;
    return attempt;
  }
  Clock& clock = CurrentClock();
  const Clock::TimePoint deadline = clock.Now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      attempt.fd = fd;
      attempt.error = 0;
      return attempt;
    }
    attempt.error = errno;
    if (attempt.error != EWOULDBLOCK && attempt.error != EINTR) break;
    // The deadline is checked only after a failed try, so a zero wait still gets exactly one try;
    // running out reports EWOULDBLOCK even when the last failure was EINTR.
    if (clock.Now() >= deadline) {
      attempt.error = EWOULDBLOCK;
      break;
    }
    clock.SleepFor(std::chrono::milliseconds(100));
  }
  ::close(fd);
  return attempt;
}
