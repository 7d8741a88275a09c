// Unix-socket addresses and the kernel's word on who holds a connection's far end, header-only
// (POSIX calls only, so a forked child may use them), shared by the program's layer, the IM
// helper's native part and the tests.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace unixsocket {

// False when the path is too long for an address.
inline bool Address(std::string_view path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// The user of the process at the connection's far end (for a connection made, the one that
// listens), as the kernel recorded it; -1 when it cannot tell.
inline uid_t PeerUid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return static_cast<uid_t>(-1);
  return credentials.uid;
}

}  // namespace unixsocket
