// Whose program holds the other end of a loopback TCP connection, judged from the kernel's
// socket tables (/proc/net/tcp and tcp6, platform/SocketTable.h). Before trusting a program
// that listens on a port named in a file, the IM helper's layer checks that it is the user's
// own. Any thread.
#pragma once

#include <sys/types.h>

// True when the connection, made to 127.0.0.1, surely reached a program of `uid` (see
// sockettable::ReachedUser); false for any other connection, or when the tables cannot tell.
bool LoopbackPeerIsUsers(int connectedSocket, uid_t uid);
