// One delivery cycle of two orders on a really full disk: the test's folders lie on a small
// tmpfs mounted in a mount namespace of the test's own (unshare), the disk is filled up to a
// few KiB, one cycle runs, the space comes back, and the fault-free cycles settle what the
// full cycle left; then the crash test's audit (with the buyer-message and integrity checks)
// must find nothing. Where no mount namespace can be made (no privilege), the test is skipped
// and says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/TempDir.h"
#include "tests/service/DeliverySweepWorld.h"

namespace {
using sweep::SweepWorld;

constexpr const char* kInnerFolder = "TIDEWELL_FULL_DISK_DIR";
constexpr int kNoNamespace = 77;  // the inner shell's exit code when unshare or mount fails

// Fills the file system of the folder until only about `leave` bytes are free; the filler is
// removed when this ends.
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
  ~DiskFiller() { std::filesystem::remove(path_); }

 private:
  std::filesystem::path path_;
};

// The cases, run inside the namespace: for each amount of free space, one cycle on the full
// disk, then the settling cycles with the space back.
void RunFullDiskCases(const std::filesystem::path& mount) {
  int cases = 0;
  std::vector<std::string> violations;
  for (size_t freeKiB = 0; freeKiB <= 64; freeKiB += 4) {
    ++cases;
    std::string states;
    std::vector<std::string> found;
    {
      SweepWorld world;
      {
        DiskFiller filler(mount, freeKiB * 1024);
        SweepWorld::Cycle();
      }
      SweepWorld::Settle();
      states = world.States();
      found = world.Audit();
    }
    if (found.empty()) continue;
    std::ostringstream what;
    what << freeKiB << " KiB free:" << states;
    for (const std::string& v : found) what << "\n    " << v;
    violations.push_back(what.str());
  }
  std::cout << "full disk: cases " << cases << ", cases with violations " << violations.size()
            << std::endl;
  std::ostringstream report;
  for (const std::string& v : violations) report << "\n  " << v;
  EXPECT_TRUE(violations.empty()) << violations.size() << " cases with violations" << report.str();
}

TEST(DeliveryFullDisk, NoCardSoldTwiceOrLostWhenTheDiskIsFull) {
  if (const char* inner = std::getenv(kInnerFolder)) {
    RunFullDiskCases(inner);
    return;
  }
  // This program again, in a mount namespace of its own with a 1 MiB tmpfs as its temp folder.
  TempDir mount;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string script =
      "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$0\" || exit 77; "
      "TMPDIR=\"$0\" " + std::string(kInnerFolder) + "=\"$0\" exec \"$1\" "
      "--gtest_filter=DeliveryFullDisk.NoCardSoldTwiceOrLostWhenTheDiskIsFull";
  const std::string command = "unshare -m --propagation private sh -c '" + script + "' '" +
                              mount.Path().string() + "' '" + self + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  const int code = WEXITSTATUS(status);
  if (code == kNoNamespace || (code != 0 && output.find("unshare") != std::string::npos &&
                               output.find("[ RUN") == std::string::npos)) {
    GTEST_SKIP() << "no mount namespace with a tmpfs can be made here (needs the privilege to "
                    "unshare and mount):\n"
                 << output;
  }
  const size_t summary = output.find("full disk: cases");
  if (summary != std::string::npos) {
    std::cout << output.substr(summary, output.find('\n', summary) - summary) << std::endl;
  }
  EXPECT_EQ(code, 0) << output;
}

}  // namespace
