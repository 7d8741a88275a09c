// Whole-file writing over POSIX calls, so that partial writes are seen and continued.
#include "basekit/File.h"

#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {
String ErrorText(const char* operation, const String& path, int error) {
  return String(operation) + " " + path + ": " + std::generic_category().message(error);
}

int openRetrying(const String& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Every byte to the open file; the error text, or "".
String writeAll(int fd, const String& path, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorText("write", path, errno);
    if (n == 0) return "write " + path + ": short write";
    written += static_cast<size_t>(n);
  }
  return "";
}

// Closes the file; a failed close can mean that written data never reached it, so it is no
// success.
String closeChecked(int fd, const String& path, String error) {
  if (::close(fd) != 0 && error.empty() && errno != EINTR) error = ErrorText("close", path, errno);
  return error;
}

// A name beside the path that nothing holds yet, made with the path's own name in it.
String freshNameBeside(const String& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return path + ".part-" + std::to_string(random());
}
}  // namespace

String FilePutContents(const String& path, const std::string& bytes) {
  int fd = openRetrying(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ErrorText("open", path, errno);
  return closeChecked(fd, path, writeAll(fd, path, bytes));
}

String FileReplaceContents(const String& path, const std::string& bytes) {
  String part;
  int fd = -1;
  // O_EXCL makes only a new file (a link planted at the name meanwhile included); a clash
  // with another name just tries the next.
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    part = freshNameBeside(path);
    fd = openRetrying(part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return ErrorText("open", part, errno);
  }
  if (fd < 0) return ErrorText("open", part, EEXIST);
  String error = writeAll(fd, part, bytes);
  if (error.empty() && ::fsync(fd) != 0) error = ErrorText("fsync", part, errno);
  error = closeChecked(fd, part, error);
  // rename replaces the name itself: a link there is replaced, its target left alone.
  if (error.empty() && ::rename(part.c_str(), path.c_str()) != 0) {
    error = ErrorText("rename", path, errno);
  }
  if (!error.empty()) ::unlink(part.c_str());
  return error;
}
