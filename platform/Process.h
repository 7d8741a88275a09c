// Starting another program with an argument list (no shell in between): the started process
// gets the starter's standard input, output and error. The self-upgrade starts its copy and the
// new version this way; it waits for the new version to report that it runs, so that a new
// program that does not start can be told apart from one that does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

#include "basekit/String.h"

struct ProcessStart {
  pid_t pid = -1;  // the started process, -1 when none was started
  String error;    // "" when the program runs
};

// Runs the file at path; args[0] is the program name the started process sees, its
// command-line words are the elements after it. An empty list gives the path as the name.
ProcessStart StartProcess(const String& path, const std::vector<String>& args);

struct ReportedStart {
  bool reported = false;  // the program said that it runs (ReportProcessStarted)
  String error;           // otherwise why not: not started, ended, or silent past the bound
};

// Starts the program like StartProcess and waits, up to the bound on the clock in force, until
// it reports through ReportProcessStarted. A program that ends first, or is still silent when
// the bound passes (it is then killed), did not start; it is waited for, so none is left
// behind. A program that reported goes on running on its own.
ReportedStart StartProcessAndAwaitReport(const String& path, const std::vector<String>& args,
                                         std::chrono::milliseconds bound);

// In a program started by StartProcessAndAwaitReport, early in its start: takes the way to
// reach the starter out of the environment and out of reach of programs started from here, so
// that none of them can report in its name or keep the starter from seeing this one end.
// ReportProcessStarted later uses it. Later calls do nothing.
void KeepStartReport();
// In a program started by StartProcessAndAwaitReport: tells the starter that it runs (keeping
// the way first, when KeepStartReport has not). Does nothing in a program started any other
// way, and after the first call.
void ReportProcessStarted();
