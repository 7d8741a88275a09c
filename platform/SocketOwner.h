// Who holds the other end of a loopback TCP connection: the user ids of the sockets on the
// peer's port, read from the kernel's socket tables (/proc/net/tcp and tcp6). Before trusting
// a program that listens on a port named in a file, the IM helper's layer checks that they are
// all the user's own. Any thread.
#pragma once

#include <sys/types.h>

#include <vector>

// The owners of the listening sockets on the peer's port and of the peer's end of this
// connection, as far as the tables tell them (an end not yet accepted has no owner there).
// Empty when the connection is not a loopback one or nothing owned was found.
std::vector<uid_t> LoopbackPeerUids(int connectedSocket);
