// The program's entry point: the command line is read and the modules start before any
// window exists; then the shell runs until its message loop ends, and the process ends in
// order (pending settings saved, no static destructors while other threads may still run).
#include <unistd.h>

#include <exception>

#include "app/Shell.h"
#include "app/Startup.h"
#include "basekit/Log.h"
#include "store/SystemConfig.h"

namespace {
// The self-upgrade handling: reads the command line (its roles need no window system), may
// end the process and starts the background version check. Nothing yet: the self-upgrade
// lands on its own.
void UpgradeCheck(int, char**) {}
}  // namespace

int main(int argc, char** argv) {
  try {
    initProgram();
  } catch (const std::exception& e) {
    LogLine(std::string("start-up failed: ") + e.what());
    _exit(1);
  }
  UpgradeCheck(argc, argv);
  const int code = RunShell(argc, argv);
  GetSystemConfigInstance()->Flush();
  _exit(code);
}
