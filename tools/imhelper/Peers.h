// Who may take the helper's capacity: only programs of the helper's own user. Loopback TCP is
// open to every local user, so each accepted connection's far end is looked up in the
// kernel's socket tables, which a Win32 program under Wine reads through the Z: drive
// (Z:\proc\net\tcp and tcp6, its own user id in Z:\proc\self\status), and another user's
// connection is closed before it is read from or counted. Where the tables cannot be read
// (a prefix whose Z: drive is not /), it says so once and lets every connection through to
// the handshake. One thread (the accepting one).
#pragma once

#include <winsock2.h>

#include <optional>
#include <vector>

class Peers {
 public:
  // Reads the helper's own user id and tries the tables once.
  Peers();
  // Waits for connections and gives those from this user's programs (several at once when
  // more are waiting, read against one reading of the tables); others are closed unserved.
  std::vector<SOCKET> Accept(SOCKET listener);

 private:
  std::optional<unsigned long> uid_;
};
