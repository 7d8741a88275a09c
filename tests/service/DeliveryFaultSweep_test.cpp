// One delivery cycle of two orders under every file fault it can meet: a file layer under
// SQLite fails the n-th write, sync, truncate or delete of the cycle, once or from then on,
// as a full disk or an I/O error, for every n that a cycle without faults reaches. After the
// faulty cycle, fault-free cycles settle what it left (orders in flight included); then the
// crash test's audit must find nothing wrong: no card item sold twice or lost, no shipped
// order shown as failed or still in flight, stock counts right, and every card text in a
// queued buyer message belongs to an item marked for that order; and the file's integrity
// check passes. The faults come from the file layer, not the medium, so the cases' folders lie
// in memory (/dev/shm) where there is one, which spares the disk's syncs. To stay within the
// suite's time, a run tries every 3rd n (each kind, once and from then on, both faults);
// TIDEWELL_FAULT_SWEEP_STRIDE=1 tries every n (about 620 cases), TIDEWELL_FAULT_SWEEP_LIMIT=m
// stops after m cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/FaultyVfs.h"
#include "tests/service/DeliverySweepWorld.h"

namespace {
using sweep::SweepWorld;

constexpr int kDefaultStride = 3;

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The faulty cycle, then the fault-free ones that settle what it left.
std::vector<std::string> RunCase(const FaultPlan& plan, std::string* states) {
  SweepWorld world;
  ArmFaultyVfs(plan);
  SweepWorld::Cycle();
  DisarmFaultyVfs();
  SweepWorld::Settle();
  *states = world.States();
  return world.Audit();
}

TEST(DeliveryFaultSweep, NoFileFaultSellsACardTwiceOrLosesOne) {
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  InstallFaultyVfs();
  std::map<FaultOp, int> reached;
  {
    std::string states;
    SweepWorld world;
    ArmFaultyVfs({});
    SweepWorld::Cycle();
    DisarmFaultyVfs();
    reached = FaultyVfsCounts();
    states = world.States();
    ASSERT_TRUE(world.Audit().empty()) << states;
    // Without a fault both orders are delivered in the one cycle.
    ASSERT_EQ(world.DeliveredOrders(), 2) << states;
  }
  const int stride = std::max(1, EnvNumber("TIDEWELL_FAULT_SWEEP_STRIDE", kDefaultStride));
  const int limit = EnvNumber("TIDEWELL_FAULT_SWEEP_LIMIT", 1 << 30);
  int cases = 0;
  int failedCases = 0;
  std::vector<std::string> violations;
  for (const auto& [op, count] : reached) {
    for (int n = 1; n <= count; n += stride) {
      for (bool persistent : {false, true}) {
        for (FaultKind kind : {FaultKind::DiskFull, FaultKind::IoError}) {
          if (cases >= limit) break;
          ++cases;
          const FaultPlan plan{.op = op, .nth = n, .persistent = persistent, .kind = kind};
          std::string states;
          const std::vector<std::string> found = RunCase(plan, &states);
          if (found.empty()) continue;
          ++failedCases;
          std::ostringstream what;
          what << FaultOpName(op) << " #" << n << (persistent ? " from then on" : " once") << ", "
               << FaultKindName(kind) << ":" << states;
          for (const std::string& v : found) what << "\n    " << v;
          violations.push_back(what.str());
        }
      }
    }
  }
  std::cout << "fault sweep: calls reached";
  for (const auto& [op, count] : reached) std::cout << " " << FaultOpName(op) << " " << count;
  std::cout << "; cases " << cases << ", cases with violations " << failedCases << std::endl;
  std::ostringstream report;
  for (size_t i = 0; i < violations.size() && i < 30; ++i) report << "\n  " << violations[i];
  EXPECT_TRUE(violations.empty()) << violations.size() << " cases with violations" << report.str();
}

}  // namespace
