// The program's entry point: one program per working folder, the command line read and the
// modules started before any window exists; then the shell runs until its message loop ends,
// and the process ends in order (pending settings saved, no static destructors while other
// threads may still run).
#include <unistd.h>

#include <exception>

#include "app/Shell.h"
#include "app/Startup.h"
#include "basekit/Log.h"
#include "platform/InstanceLock.h"

namespace {
// The self-upgrade handling: reads the command line (its roles need no window system), may
// end the process and starts the background version check. Nothing yet: the self-upgrade
// lands on its own.
void UpgradeCheck(int, char**) {}
}  // namespace

int main(int argc, char** argv) {
  // A second start in this folder touches nothing (the refusal is on standard error already).
  if (const InstanceLockResult lock = TakeInstanceLock(); !lock.taken) {
    RefuseStart(argc, argv, lock.message);
  }
  try {
    initProgram();
  } catch (const std::exception& e) {
    LogLine(std::string("start-up failed: ") + e.what());
    _exit(1);
  }
  UpgradeCheck(argc, argv);
  int code = 0;
  try {
    code = RunShell(argc, argv);
  } catch (const std::exception& e) {
    LogFatal(std::string("start-up failed: ") + e.what());
  }
  EndProcess(code);
}
