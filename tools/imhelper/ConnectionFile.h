// The helper's files: the connection file with its port, which it writes at start and removes
// when it ends, and the secret file beside it, which the program makes and the helper only
// reads (afresh for each connection, so a secret made after the helper started is used). The
// connection file is the user's alone and never written through a link; the secret is taken
// only from a folder that others cannot write and only when it is the user's alone.
#pragma once

#include <cstdint>
#include <string>

// Remembers the path; ReadSecret and RemoveConnectionFile use it from then on. While the helper
// runs, the file is written afresh whenever what is at its name is no longer an ordinary file
// of the user's with a port in it.
bool WriteConnectionFile(const std::wstring& path, std::uint16_t port);
// Removes the connection file when it still names this helper's port (not a later helper's).
void RemoveConnectionFile();
// The secret beside the connection file; empty when there is none of the right form or it
// cannot be trusted (logged once per reason). Any thread.
std::string ReadSecret();
