/*
 * Writes date-and-time-stamped lines to standard error under one mutex, so lines from several
 * threads never interleave; LogFatal logs its line, then ends the process.
 */
#include "basekit/Log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {
std::mutex logMutex;

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}
}  // namespace

void LogLine(const std::string& text) {
  std::string line = stamp() + text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void LogFatal(const std::string& text) {
  LogLine(text);
  // std::_Exit ends the process without running atexit handlers or static destructors.
  std::_Exit(1);
}
