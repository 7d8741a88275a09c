// A really full disk for tests: the test program run again, one test only, inside a mount
// namespace of its own (unshare) with a small tmpfs as its temp folder, and a filler that
// leaves only a few KiB of it free. Where no mount namespace can be made (no privilege), the
// run says so and the test skips. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/TempDir.h"

// Fills the file system of the folder until only about `leave` bytes are free; the filler is
// removed when this ends, or earlier by Remove.
class DiskFiller {
 public:
  DiskFiller(const std::filesystem::path& folder, size_t leave) : path_(folder / "filler") {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    size_t written = 0;
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
      written += block.size();
    }
    if (ftruncate(fd, static_cast<off_t>(written > leave ? written - leave : 0)) != 0) {
      ADD_FAILURE() << "cannot truncate the filler";
    }
    ::close(fd);
  }
  ~DiskFiller() { Remove(); }
  DiskFiller(const DiskFiller&) = delete;
  DiskFiller& operator=(const DiskFiller&) = delete;

  void Remove() { std::filesystem::remove(path_); }

 private:
  std::filesystem::path path_;
};

struct TmpfsRun {
  bool skipped = false;  // no mount namespace could be made; output says why
  int code = -1;         // the inner run's exit code
  std::string output;    // its standard output and error
};

// Runs this test program again with only the test `filter`, in a mount namespace of its own
// with a tmpfs of `size` (mount's size= form) mounted over a fresh folder, which is the value
// of the environment variable `inner` in the inner run and, when asked, its TMPDIR.
inline TmpfsRun RunOnTmpfs(const char* inner, const std::string& filter,
                           const std::string& size = "1m", bool asTmpdir = true) {
  constexpr int kNoNamespace = 77;  // the inner shell's exit code when unshare or mount fails
  TempDir mount;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string script = "mount -t tmpfs -o size=" + size +
                             ",mode=0700 tmpfs \"$0\" || exit 77; " +
                             (asTmpdir ? "TMPDIR=\"$0\" " : "") + inner +
                             "=\"$0\" exec \"$1\" --gtest_filter=" + filter;
  const std::string command = "unshare -m --propagation private sh -c '" + script + "' '" +
                              mount.Path().string() + "' '" + self + "' 2>&1";
  TmpfsRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    run.output = "popen failed";
    return run;
  }
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.skipped = run.code == kNoNamespace ||
                (run.code != 0 && run.output.find("unshare") != std::string::npos &&
                 run.output.find("[ RUN") == std::string::npos);
  return run;
}

// In a test: the skip where no namespace could be made.
#define SKIP_WITHOUT_TMPFS(run)                                                               \
  if ((run).skipped)                                                                          \
  GTEST_SKIP() << "no mount namespace with a tmpfs can be made here (needs the privilege to " \
                  "unshare and mount):\n"                                                     \
               << (run).output
