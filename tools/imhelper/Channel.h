// The helper's channel: a Unix socket at a fixed name in its folder (imhelper.sock), which the
// kernel opens to this user alone (the folder is 0700), and the credentials of each
// connection's far end (SO_PEERCRED), so that judging a connection costs the same whatever
// other users do. Native code under Winelib. One thread (the accepting one) publishes, watches
// and accepts; the connection calls serve any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A few times a second, on the accepting thread: judges the Wine prefix (withdrawing the socket
// and letting the folder go while it is refused), and puts a listening socket at the name when
// the folder's name no longer names the folder or the socket's name no longer holds the
// helper's socket (unless another helper of this user's answers there). The socket is bound,
// closed to 0600 and judged in a fresh folder of the helper's own that nobody else can enter,
// made to listen, and only then moved over whatever stands at the name (a directory there is
// set aside first), so that it takes its name only once it is served. The first call publishes.
void KeepPublished();
// Waits up to `waitMs` for a connection from a program of this user's; -1 when none came.
// Another user's connection is closed unread.
int AcceptOwn(int waitMs);
// Removes the socket from its name while it is still this helper's.
void Unpublish();

// A monotonic clock in milliseconds, for the connections' deadlines.
std::uint64_t NowMs();
// Reads exactly `size` bytes before the deadline (0: none).
bool ReceiveAll(int peer, char* into, std::size_t size, std::uint64_t deadlineMs);
bool SendAll(int peer, const std::string& bytes);
// Ends the connection's reads and writes (its owner still closes it).
void ShutDown(int peer);
void Close(int peer);
