/*
 * Builds Unix socket addresses for paths of any length and uses them to connect, listen and
 * exchange length-prefixed frames. A path that fits goes straight into the address. A longer one
 * is reached through a symlink to its folder, placed in a new short folder under /tmp that the
 * destructor removes, so each SocketAddress must outlive the bind or connect that uses it.
 */
#include "tests/fakes/SocketPeer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ImHelperProtocol.h"
#include "platform/UnixSocket.h"

namespace {
constexpr char kLinkName[] = "f";
}  // namespace

SocketAddress::SocketAddress(const std::string& path) {
  if (unixsocket::Address(path, address_)) {
    valid_ = true;
    return;
  }
  const size_t slash = path.find_last_of('/');
  // A path with no folder part, or one right under the root, has nothing to link and stays
  // invalid.
  if (slash == std::string::npos || slash == 0) return;
  char folder[] = "/tmp/tidewell-socket-XXXXXX";
  if (!mkdtemp(folder)) return;
  shortFolder_ = folder;
  const std::string link = shortFolder_ + "/" + kLinkName;
  // E.g. "/deep/folder/s.sock" becomes "<short folder>/f/s.sock", with f linking to
  // "/deep/folder".
  valid_ = chmod(folder, 0755) == 0 && symlink(path.substr(0, slash).c_str(), link.c_str()) == 0 &&
           unixsocket::Address(link + path.substr(slash), address_);
}

SocketAddress::~SocketAddress() {
  if (shortFolder_.empty()) return;
  unlink((shortFolder_ + "/" + kLinkName).c_str());
  rmdir(shortFolder_.c_str());
}

int ConnectUnix(const std::string& path) {
  SocketAddress address(path);
  if (!address.Valid()) return -1;
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket >= 0 && connect(socket, address.Get(), address.Size()) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

int ListenUnix(const std::string& path) {
  SocketAddress address(path);
  if (!address.Valid()) return -1;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, address.Get(), address.Size()) != 0 || listen(listener, 8) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}

std::optional<std::string> ReceiveFrame(int socket) {
  unsigned char header[4];
  // MSG_WAITALL waits for all four header bytes; a zero length skips the body read.
  if (recv(socket, header, 4, MSG_WAITALL) != 4) return std::nullopt;
  std::string body(imhelper::FrameLength(header), '\0');
  if (!body.empty() &&
      recv(socket, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) {
    return std::nullopt;
  }
  return body;
}

bool SendFrame(int socket, std::string_view body) {
  std::string frame = imhelper::FrameWriter().Bytes(body).Frame();
  return send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(frame.size());
}
