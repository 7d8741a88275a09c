// The path of the running executable (what Win32's GetModuleFileName gives for module 0),
// read from /proc/self/exe. Any thread.
#pragma once

#include <utility>

#include "basekit/Error.h"
#include "basekit/String.h"

// The absolute path, or an error naming what failed.
std::pair<String, Err> GetModuleFileName();
