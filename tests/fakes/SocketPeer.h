// Unix sockets for the tests' own peers and listeners, and the IM helper's frames on them (a
// 4-byte length, then the body; see platform/ImHelperProtocol.h). A forked child uses a
// SocketAddress made before the fork (its calls are system calls only).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

// The address of the Unix socket at a path of any length. A path too long for an address (a
// checkout deep in a home folder) is reached through a link to its folder, which this object
// makes in a short folder of its own and removes again; the name is still looked up at every
// use, as the whole path would be, so no test depends on where the checkout is. Made before a
// fork, it holds in the child too, whatever user the child becomes (the short folder is 0755).
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& path);
  ~SocketAddress();
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool Valid() const { return valid_; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Size() const { return sizeof address_; }

 private:
  sockaddr_un address_{};
  bool valid_ = false;
  std::string shortFolder_;  // "" when the path fitted as it is
};

// A connection to the Unix socket at the path, and a listener there; -1 when it cannot be made.
int ConnectUnix(const std::string& path);
int ListenUnix(const std::string& path);

// One frame's body; nothing when the peer closed the connection first (or the socket's
// receive bound passed).
std::optional<std::string> ReceiveFrame(int socket);
bool SendFrame(int socket, std::string_view body);
