// The helper's log: one line on its standard error, written out at once (it is often a file).
#pragma once

#include <cstdio>
#include <string>

inline void Log(const std::string& line) {
  std::fputs(("imhelper: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}
