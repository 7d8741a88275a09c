// Unix sockets for the tests' own peers and listeners, and the IM helper's frames on them (a
// 4-byte length, then the body; see platform/ImHelperProtocol.h). Connecting and listening
// use system calls only, so a forked child may use them too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A connection to the Unix socket at the path, and a listener there; -1 when it cannot be made.
int ConnectUnix(const std::string& path);
int ListenUnix(const std::string& path);

// One frame's body; nothing when the peer closed the connection first (or the socket's
// receive bound passed).
std::optional<std::string> ReceiveFrame(int socket);
bool SendFrame(int socket, std::string_view body);
