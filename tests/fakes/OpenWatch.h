// Whether a file was opened, or read, while the watch stood (inotify), as a test proves that the
// program never opened another user's file. Header-only.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& file)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watching_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Watching() const { return watching_; }
  // True once anything has opened the file since the watch began.
  bool Opened() {
    Drain();
    return opened_;
  }
  // True once anything has read from it.
  bool Read() {
    Drain();
    return read_;
  }

 private:
  int fd_;
  bool watching_ = false;
  bool opened_ = false;
  bool read_ = false;

  void Drain() {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(fd_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        opened_ |= (event->mask & IN_OPEN) != 0;
        read_ |= (event->mask & IN_ACCESS) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};
