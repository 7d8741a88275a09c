// Writing a whole file in one call: in place, or (for the downloaded update) through a fresh
// file beside it that then takes the name.
#pragma once

#include <string>

#include "basekit/String.h"

// Creates the file (mode 0666 before the umask) or truncates an existing one, and writes all
// the bytes. Gives the error text, or "" on success; when the file cannot be created nothing
// is written.
[[nodiscard]] String FilePutContents(const String& path, const std::string& bytes);

// Writes the bytes to a new file made beside the path (never an existing one, never through a
// link; mode 0600; without a name until it is whole, where the file system allows, so that a
// writer killed meanwhile leaves nothing), flushes it to the disk and renames it over the path. Whatever stood at the
// name (a link, a FIFO, an older file) is replaced, never followed, written or waited on; a
// directory there is an error. Gives the error text, or "" on success; on failure the name
// keeps what it had and the new file is removed.
[[nodiscard]] String FileReplaceContents(const String& path, const std::string& bytes);
