// Starting another program with an argument list (no shell in between): the started process
// gets the starter's standard input, output and error. The self-upgrade starts its copy and the
// new version this way.
#pragma once

#include <sys/types.h>

#include <vector>

#include "basekit/String.h"

struct ProcessStart {
  pid_t pid = -1;  // the started process, -1 when none was started
  String error;    // "" when the program runs
};

// Runs the file at path; args[0] is the program name the started process sees, its
// command-line words are the elements after it. An empty list gives the path as the name.
ProcessStart StartProcess(const String& path, const std::vector<String>& args);
