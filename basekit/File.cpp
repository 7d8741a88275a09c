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

// A name beside the path, made with the path's own name in it.
String nameBeside(const String& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return path + ".part-" + std::to_string(random());
}

// Makes a new name beside the path with make (which fails with EEXIST where the name is taken,
// a link planted there included; a clash just tries the next): its result in made, the name in
// part. The error text, or "" (part then stays "").
template <typename Make>
String takeFreshName(const char* operation, const String& path, Make make, String& part,
                     int& made) {
  made = -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const String name = nameBeside(path);
    made = make(name);
    if (made >= 0) {
      part = name;
      return "";
    }
    if (errno != EEXIST) return ErrorText(operation, name, errno);
  }
  return ErrorText(operation, path + ".part-*", EEXIST);
}

// The folder that holds the path's name.
String folderOf(const String& path) {
  const size_t slash = path.rfind('/');
  if (slash == String::npos) return ".";
  return slash == 0 ? String("/") : path.substr(0, slash);
}
}  // namespace

String FilePutContents(const String& path, const std::string& bytes) {
  int fd = openRetrying(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ErrorText("open", path, errno);
  return closeChecked(fd, path, writeAll(fd, path, bytes));
}

String FileReplaceContents(const String& path, const std::string& bytes) {
  // A file without a name while it is written: a writer killed meanwhile leaves nothing in the
  // folder. Where the file system has no such files, a fresh name is taken from the start.
  const String folder = folderOf(path);
  int fd = openRetrying(folder, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return ErrorText("open", folder, errno);
  }
  String part;
  if (!unnamed) {
    String error = takeFreshName(
        "open", path,
        [](const String& name) {
          return openRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        },
        part, fd);
    if (!error.empty()) return error;
  }
  const String written = unnamed ? path : part;  // the name the errors give
  String error = writeAll(fd, written, bytes);
  if (error.empty() && ::fsync(fd) != 0) error = ErrorText("fsync", written, errno);
  if (error.empty() && unnamed) {
    // Named only once whole; the name is new, so nothing planted at it is followed.
    const String self = "/proc/self/fd/" + std::to_string(fd);
    int linked = -1;
    error = takeFreshName(
        "link", path,
        [&self](const String& name) {
          return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        },
        part, linked);
  }
  error = closeChecked(fd, written, error);
  // rename replaces the name itself: a link there is replaced, its target left alone.
  if (error.empty() && ::rename(part.c_str(), path.c_str()) != 0) {
    error = ErrorText("rename", path, errno);
  }
  if (!error.empty() && !part.empty()) ::unlink(part.c_str());
  return error;
}
