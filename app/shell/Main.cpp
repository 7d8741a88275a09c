// The program's entry point: one program per working folder, the command line read and the
// modules started before any window exists; then the shell runs until its message loop ends,
// and the process ends in order (pending settings saved, no static destructors while other
// threads may still run).
#include <chrono>
#include <exception>

#include "app/shell/QtStart.h"
#include "app/shell/Shell.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/StoreStart.h"
#include "app/upgrade/Upgrade.h"
#include "app/upgrade/UpgradeCommandLine.h"
#include "basekit/Log.h"
#include "platform/InstanceLock.h"

int main(int argc, char** argv) {
  // A second start in this folder touches nothing (the refusal is on standard error already);
  // the self-upgrade's roles wait for the program before them to end.
  const auto lockWait =
      WaitsForInstanceLock(argc, argv) ? kUpgradeLockWait : std::chrono::milliseconds(0);
  if (const InstanceLockResult lock = TakeInstanceLock(kInstanceLockFile, lockWait);
      !lock.taken) {
    // A lock file that cannot be made or locked (a folder the seller may not write) is a
    // start that cannot go on, said as the database's are.
    RefuseStart(argc, argv,
                lock.message == kAlreadyRunningText ? lock.message : StartFailedText(lock.message));
  }
  // Said before the database is made: without a display the program could do nothing.
  if (RoleOf(CommandWords(argc, argv)) != UpgradeRole::Copy && !WindowSystemNamed()) {
    EndWithoutDisplay();
  }
  StoreStart store = StoreStart::Started;
  try {
    store = TryStartStore();
  } catch (const std::exception& e) {
    // The file cannot be used at all (a write that can wait, or another program's lock, never
    // ends the start): the seller, who may have started it with a double-click, reads why in
    // a box too.
    LogLine(std::string("start-up failed: ") + e.what());
    RefuseStart(argc, argv, StartFailedText(e.what()));
  }
  UpgradeCheck(argc, argv, EndProcess);
  int code = 0;
  try {
    code = RunShell(argc, argv, store);
  } catch (const std::exception& e) {
    LogFatal(std::string("start-up failed: ") + e.what());
  }
  EndProcess(code);
}
