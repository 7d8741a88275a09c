// One delivery cycle of two orders on a really full disk: the test's folders lie on a small
// tmpfs mounted in a mount namespace of the test's own (unshare), the disk is filled up to a
// few KiB, one cycle runs, the space comes back, and the fault-free cycles settle what the
// full cycle left; then the crash test's audit (with the buyer-message and integrity checks)
// must find nothing. Where no mount namespace can be made (no privilege), the test is skipped
// and says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/FullDisk.h"
#include "tests/service/DeliverySweepWorld.h"

namespace {
using sweep::SweepWorld;

constexpr const char* kInnerFolder = "TIDEWELL_FULL_DISK_DIR";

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
  const TmpfsRun run =
      RunOnTmpfs(kInnerFolder, "DeliveryFullDisk.NoCardSoldTwiceOrLostWhenTheDiskIsFull");
  SKIP_WITHOUT_TMPFS(run);
  const std::string& output = run.output;
  const size_t summary = output.find("full disk: cases");
  if (summary != std::string::npos) {
    std::cout << output.substr(summary, output.find('\n', summary) - summary) << std::endl;
  }
  EXPECT_EQ(run.code, 0) << output;
}

}  // namespace
