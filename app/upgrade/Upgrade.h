// The self-upgrade: at every start a background thread asks the publisher for the published
// version, downloads a newer signed release beside the executable and offers to restart; the
// swap runs through three processes (old program -> upgrade copy -> new program), told apart
// by the command-line words. Only a release signed with the publisher's key built into the
// program and newer than the running version is ever applied (see app/upgrade/UpgradeFile.h).
//
// UpgradeCheck runs first in main on the UI thread, before any window; it may end the
// process. On the first start after an upgrade the rest of its work waits for
// UpgradeStartShown. checkRemoteVersion runs on a thread of its own and asks its question through the
// function that the main window puts in force, which shows it on the UI thread while the
// check waits.
#pragma once

#include <functional>
#include <vector>

#include "basekit/String.h"

// The question "自动更新" owned by the main window: shows the title and text with the buttons
// OK and Cancel on the UI thread and gives true for OK. Called from the version check's thread.
using UpgradeQuestion = std::function<bool(const String& title, const String& text)>;
// The question as the main window asks it: a box with OK and Cancel owned by the main window,
// made on the UI thread through the message-box service while the caller waits.
bool MainWindowUpgradeQuestion(const String& title, const String& text);
// Put in force by the shell once the main window exists (an empty function: no main window, so a
// finished download asks nothing and waits for the next start).
void SetUpgradeQuestion(UpgradeQuestion ask);

// The orderly end of the process with an exit code (pending settings written first); it must
// not return. Without one the process ends at once.
using ProcessEnd = std::function<void(int code)>;

// The start-up's upgrade handling (main's first step): the roles of the command line, the
// waiting update, the background version check. Ends the process where the role says so; a
// first word beginning with a hyphen gets the usage note on standard error and exit code 2.
void UpgradeCheck(int argc, char** argv, ProcessEnd end = {});
// Called by the shell once its main window (and the tray icon, where there is one) is up and
// its message loop runs. On the first start after an upgrade this is when the upgrade copy
// hears that the new program runs (until then it keeps the old one, to be restored should
// this start fail); then the leftovers are removed and the version check starts. Otherwise
// nothing.
void UpgradeStartShown();
// Blocks until the background version check that UpgradeCheck started has ended (it may end
// the process instead); returns at once when none was started.
void WaitForVersionCheck();

// The running executable's full path.
String GetAppFileName();

// The steps, each as the process that runs it sees them.
// The waiting-update check, then the start of the version check on its thread; on the first
// start after an upgrade (once its window is up) the check is skipped and the thread removes
// the leftovers first.
void UpgradeCheckVer(bool firstStartAfterUpgrade);
// The background version check and download into the update file.
void checkRemoteVersion(const String& updateFile);
// Old program: makes the upgrade copy and starts it; true when it was started.
bool upgrade1();
// The upgrade copy's entry: ends the process.
[[noreturn]] void upgrade(const std::vector<String>& words);
// The upgrade copy: writes the new executable over the target and starts it; ends the process.
[[noreturn]] void upgrade2(const std::vector<String>& words);
