// The helper's log: one line on its standard error, written out at once (it is often a file).
#pragma once

#include <cstdio>
#include <string>

inline void Log(const std::string& line) {
  std::fputs(("imhelper: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A line that a peer, or whatever stands in the helper's folder, can provoke at will: the first
// of its kind is written, then none of that kind for a minute, and the next one after that says
// how many were left out. So the log cannot grow without bound, whatever others do. Any thread.
void LogLimited(const std::string& kind, const std::string& line);
