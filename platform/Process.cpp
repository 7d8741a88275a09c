// posix_spawn keeps the starter's open standard streams and reports a file that cannot be run
// (missing, not executable) as the start's error rather than as a child that exits.
#include "platform/Process.h"

#include <spawn.h>

#include <cstring>

#include <unistd.h>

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

String ExecutablePath() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return "";
  return String(buffer.data(), static_cast<size_t>(n));
}
