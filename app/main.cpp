// The program's entry point: the command line is read and the modules start before any
// window exists; then the shell runs until its message loop ends, and the process ends in
// order (pending settings saved, no static destructors while other threads may still run).
#include <unistd.h>

#include <chrono>
#include <exception>

#include "app/Shell.h"
#include "app/Startup.h"
#include "app/Upgrade.h"
#include "app/UpgradeCommandLine.h"
#include "basekit/Log.h"
#include "platform/InstanceLock.h"
#include "store/SystemConfig.h"

int main(int argc, char** argv) {
  // A second start in this folder touches nothing; the self-upgrade's roles wait for the
  // program before them to end.
  const auto lockWait =
      WaitsForInstanceLock(argc, argv) ? kUpgradeLockWait : std::chrono::milliseconds(0);
  if (!TakeInstanceLock(kInstanceLockFile, lockWait).taken) _exit(1);
  try {
    initProgram();
  } catch (const std::exception& e) {
    LogLine(std::string("start-up failed: ") + e.what());
    _exit(1);
  }
  UpgradeCheck(argc, argv, [](int code) {
    GetSystemConfigInstance()->Flush();
    _exit(code);
  });
  const int code = RunShell(argc, argv);
  GetSystemConfigInstance()->Flush();
  _exit(code);
}
