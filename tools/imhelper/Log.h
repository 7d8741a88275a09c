// The helper's log: one line on its standard error, written out at once (it is often a file).
#pragma once

#include <cstdio>
#include <string>

inline void Log(const std::string& line) {
  std::fputs(("imhelper: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A line that any peer can provoke at will (a refusal): the first of its kind is written, then
// none of that kind for a minute, and the next one after that says how many were left out.
// So a stream of bad peers cannot make the log grow without bound. Any thread.
void LogRefusal(const std::string& line);
