// A test copy of the program: main's instance lock and upgrade handling exactly as the program
// runs them, then a stand-in for the rest of the start-up that reports what happened on standard
// error. Built as versions 2006 and 2007 with a throwaway public key
// (tests/app/upgrade/UpgradePrograms.cmake).
//
// TIDEWELL_TEST_ANSWER: unset, the main window never exists (no question); "ok" or "cancel",
// it exists before the download ends and the question gets that answer.
// TIDEWELL_TEST_CRASH_IN_WINDOW: the version whose window start-up aborts, after the upgrade
// handling and before its window would be up.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/upgrade/Upgrade.h"
#include "app/upgrade/UpgradeBuild.h"
#include "app/upgrade/UpgradeCommandLine.h"
#include "basekit/Log.h"
#include "platform/InstanceLock.h"
#include "service/MyHttp.h"

namespace {
std::string wordsOf(int argc, char** argv) {
  std::string words;
  for (int i = 1; i < argc; ++i) words += std::string(i > 1 ? " " : "") + argv[i];
  return words;
}

// Line breaks of the question's text made visible, so that it stays on one log line.
std::string oneLine(std::string text) {
  for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos;)
    text.replace(at, 1, text[at] == '\r' ? "\\r" : "\\n");
  return text;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string version = BuiltInVersionText();
  const std::string words = wordsOf(argc, argv);
  LogLine("test program " + version + " pid " + std::to_string(getpid()) + " words [" + words +
          "]");
  const auto lockWait =
      WaitsForInstanceLock(argc, argv) ? kUpgradeLockWait : std::chrono::milliseconds(0);
  if (!TakeInstanceLock(kInstanceLockFile, lockWait).taken) _exit(1);
  mainHttp = NewMyHttp().release();
  if (const char* answer = std::getenv("TIDEWELL_TEST_ANSWER")) {
    bool ok = std::string(answer) == "ok";
    SetUpgradeQuestion([ok](const String& title, const String& text) {
      LogLine("question [" + title + "] [" + oneLine(text) + "]");
      return ok;
    });
  }
  UpgradeCheck(argc, argv, [](int code) {
    std::fflush(nullptr);
    _exit(code);
  });
  LogLine("normal start " + version + " words [" + words + "]");
  if (const char* crash = std::getenv("TIDEWELL_TEST_CRASH_IN_WINDOW"); crash && crash == version) {
    LogLine("window start-up fails " + version);
    std::fflush(nullptr);
    std::abort();
  }
  // Where the shell's main window is up and its message loop runs.
  UpgradeStartShown();
  WaitForVersionCheck();
  LogLine("version check ended " + version);
  std::fflush(nullptr);
  _exit(0);
}
