/*
 * Writes a new executable under the ".new" name and swaps it in by rename. The stream is
 * decompressed into that file, its first bytes are compared with the running program's, and the
 * file is flushed and made 0755. The target then gets the ".old" second name by a hard link,
 * ".new" is renamed over the target and the folder is synced. RestoreExecutable renames ".old"
 * back over the target. Errors come back as texts carrying the errno message.
 */
#include "app/upgrade/UpgradeSwap.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/upgrade/UpgradeBzip2.h"
#include "platform/ExecutableFormat.h"

namespace {
String errnoText(const char* operation, const String& path) {
  return String(operation) + " " + path + ": " + std::strerror(errno);
}

// dirname may write into its argument, so it works on a copy; "a/b/c" gives "a/b".
String folderOf(const String& path) {
  String copy = path;
  return dirname(copy.data());
}

// A rename is only durable once the folder that holds the name is on the disk.
void syncFolder(const String& path) {
  int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped: the rename it would make durable has already
  // happened.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Written out, then 0755 whatever the umask took away, then closed.
String finish(int fd, const String& path) {
  String error;
  if (::fsync(fd) != 0) error = errnoText("fsync", path);
  if (error.empty() && ::fchmod(fd, 0755) != 0) error = errnoText("chmod", path);
  // close runs even after an earlier failure, so the descriptor is never leaked; its error counts
  // only when none came before.
  if (::close(fd) != 0 && error.empty()) error = errnoText("close", path);
  return error;
}
}  // namespace

int CreateExecutableFile(const String& path) {
  // There are two tries: an existing name is unlinked once and created again with O_EXCL. If the
  // name is taken again, the call ends with -1 and errno EEXIST.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (::unlink(path.c_str()) != 0) return -1;
  }
  errno = EEXIST;
  return -1;
}

String CopyFileBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    // An interrupted read is retried; any other read error ends the copy.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return String("read: ") + std::strerror(errno);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that returns 0 would loop forever, so it counts as a failure.
      if (w <= 0) return String("write: ") + (w < 0 ? std::strerror(errno) : "no progress");
      done += w;
    }
  }
  if (::fsync(to) != 0) return String("fsync: ") + std::strerror(errno);
  return "";
}

String NewExecutablePath(const String& target) { return target + ".new"; }

String OldExecutablePath(const String& target) { return target + ".old"; }

SwapResult ReplaceExecutable(const String& target, std::string_view stream,
                             std::string_view ownHead) {
  SwapResult result;
  String fresh = NewExecutablePath(target);
  int fd = CreateExecutableFile(fresh);
  if (fd < 0) {
    result.failure = SwapFailure::Create;
    result.error = errnoText("create", fresh);
    return result;
  }
  Bunzip2Result unpacked = Bunzip2ToFile(stream, fd);
  // The failure kind is set before it is known whether an error came; on success it is reset to
  // None at the end.
  result.failure = unpacked.setUp ? SwapFailure::Write : SwapFailure::SetUp;
  result.error = unpacked.error;
  if (result.error.empty()) {
    std::string head(kExecutableHeadBytes, '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    // A failed read (-1) gives an empty head rather than a negative size.
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    result.error = ForeignExecutableReason(head, ownHead);
    if (!result.error.empty()) result.failure = SwapFailure::NotExecutable;
  }
  if (result.error.empty()) {
    result.error = finish(fd, fresh);
  } else {
    ::close(fd);
  }
  // The old program keeps a second name until the new one has started.
  const String old = OldExecutablePath(target);
  if (result.error.empty()) {
    ::unlink(old.c_str());
    // link gives the running program's file a second name without copying it, so it stays
    // reachable after the rename replaces the target.
    if (::link(target.c_str(), old.c_str()) != 0) {
      result.failure = SwapFailure::Create;
      result.error = errnoText("link", old);
    }
  }
  if (result.error.empty() && ::rename(fresh.c_str(), target.c_str()) != 0) {
    result.error = errnoText("rename", fresh);
    ::unlink(old.c_str());
  }
  if (!result.error.empty()) {
    ::unlink(fresh.c_str());
    return result;
  }
  result.failure = SwapFailure::None;
  syncFolder(target);
  return result;
}

String RestoreExecutable(const String& target) {
  const String old = OldExecutablePath(target);
  // rename over the target replaces the new program in one step and removes the ".old" name.
  if (::rename(old.c_str(), target.c_str()) != 0) return errnoText("rename", old);
  syncFolder(target);
  return "";
}
