// Writing a whole file in one call (the downloaded update is saved this way).
#pragma once

#include <string>

#include "basekit/String.h"

// Creates the file (mode 0666 before the umask) or truncates an existing one, and writes all
// the bytes. Gives the error text, or "" on success; when the file cannot be created nothing
// is written.
[[nodiscard]] String FilePutContents(const String& path, const std::string& bytes);
