/*
 * Turns argv into the words after the program name, and maps the first word alone to the process's
 * role in the self-upgrade; the later words are left to the upgrade steps.
 */
#include "app/upgrade/UpgradeCommandLine.h"

std::vector<String> CommandWords(int argc, char** argv) {
  std::vector<String> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

UpgradeRole RoleOf(const std::vector<String>& words) {
  if (words.empty()) return UpgradeRole::Normal;
  // Both words give the same role; upgrade2 reads the words after them itself.
  if (words[0] == "upgrade" || words[0] == "upgrade2") return UpgradeRole::Copy;
  if (words[0] == "upgrade_finish") return UpgradeRole::Finish;
  return UpgradeRole::Normal;
}

bool IsRefusedCommandLine(const std::vector<String>& words) {
  return !words.empty() && words[0].starts_with("-");
}

String UsageNote() {
  return "usage: tidewell [upgrade_finish | upgrade [executable] | upgrade2 [executable]]\n"
         "The program takes no options; these words are given by its own self-upgrade.\n";
}

// True only for a recognised first word; any other first word counts as Normal.
bool WaitsForInstanceLock(int argc, char** argv) {
  return RoleOf(CommandWords(argc, argv)) != UpgradeRole::Normal;
}
