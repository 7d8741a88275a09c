// A SQLite file layer for tests that fails the n-th file write, sync, truncate or delete after
// it is armed, once or from then on, as a full disk or an I/O error, or kills the process
// with SIGKILL right before it (for a child made to be killed there). It wraps the default
// file layer and becomes the default itself, so every connection of the process goes through
// it; while not armed it only passes the calls on.
#pragma once

#include <map>
#include <string>

enum class FaultOp { Write, Sync, Truncate, Delete };
enum class FaultKind { DiskFull, IoError, Kill };

struct FaultPlan {
  FaultOp op = FaultOp::Write;
  int nth = 0;              // the nth call of op after arming fails; 0 = none fails (counting)
  bool persistent = false;  // every later call of op fails too
  FaultKind kind = FaultKind::IoError;
};

std::string FaultOpName(FaultOp op);
std::string FaultKindName(FaultKind kind);

// Registers the layer as the default file layer (once); connections opened before it keep the
// layer they were opened with, so tests call it before their first connection.
void InstallFaultyVfs();
// Installs the layer and arms it: the calls of each kind are counted
// from 0 and the plan's call fails. Thread-safe.
void ArmFaultyVfs(const FaultPlan& plan);
// Stops counting and failing; the counts stay readable.
void DisarmFaultyVfs();
// The calls of each kind since the last arming.
std::map<FaultOp, int> FaultyVfsCounts();
// The number of calls that failed since the last arming.
int FaultyVfsFailures();
