// The program's command line: it defines no options; its first word selects the role of the
// process in the self-upgrade. Read on the UI thread at start, before any window exists.
#pragma once

#include <vector>

#include "basekit/String.h"

enum class UpgradeRole {
  Normal,  // no word, or any other word
  Copy,    // "upgrade" or "upgrade2": the upgrade copy, which writes the new executable
  Finish,  // "upgrade_finish": the first start of the new version
};

// The words after the program name.
std::vector<String> CommandWords(int argc, char** argv);
UpgradeRole RoleOf(const std::vector<String>& words);
// A first word beginning with a hyphen is refused (the program has no options).
bool IsRefusedCommandLine(const std::vector<String>& words);
// The note written to standard error for a refused command line.
String UsageNote();
// The roles that start while the program before them is still ending, and so wait a few
// seconds for the instance lock of the working folder.
bool WaitsForInstanceLock(int argc, char** argv);
