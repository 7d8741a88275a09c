// posix_spawn keeps the starter's open standard streams and reports a file that cannot be run
// (missing, not executable) as the start's error rather than as a child that exits.
#include "platform/Process.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

ProcessStart StartProcess(const String& path, const std::vector<String>& args) {
  std::vector<String> words = args.empty() ? std::vector<String>{path} : args;
  std::vector<char*> argv;
  for (String& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ProcessStart started;
  pid_t pid = -1;
  int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    started.error = "start " + path + ": " + std::strerror(error);
    return started;
  }
  started.pid = pid;
  return started;
}
