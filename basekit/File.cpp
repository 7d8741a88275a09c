// Whole-file writing over POSIX calls, so that partial writes are seen and continued.
#include "basekit/File.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {
String ErrorText(const char* operation, const String& path, int error) {
  return String(operation) + " " + path + ": " + std::generic_category().message(error);
}
}  // namespace

String FilePutContents(const String& path, const std::string& bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorText("open", path, errno);

  String error;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrorText("write", path, errno);
      break;
    }
    if (n == 0) {
      error = "write " + path + ": short write";
      break;
    }
    written += static_cast<size_t>(n);
  }
  // A failed close can mean that written data never reached the file, so it is not success.
  if (::close(fd) != 0 && error.empty() && errno != EINTR) error = ErrorText("close", path, errno);
  return error;
}
