// The standard log: plain lines on standard error, each prefixed with the local date and
// time ("2026/12/15 03:22:14 "); there are no levels and no log file.
#pragma once

#include <string>

// Writes one line (a line break is added when the text lacks one).
void LogLine(const std::string& text);

// Writes one line and ends the process with exit status 1.
[[noreturn]] void LogFatal(const std::string& text);
