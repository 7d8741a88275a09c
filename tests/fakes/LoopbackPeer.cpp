/*
 * Socket helpers for the fakes: clients and listeners on IPv4 loopback and on Unix socket paths,
 * plus whole-frame send and receive in the IM helper's framing. Each opener returns a descriptor,
 * or -1 with nothing left open. Frames are read with MSG_WAITALL, so a closed peer or a short read
 * gives nullopt rather than part of a frame.
 */
#include "tests/fakes/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ImHelperProtocol.h"
#include "platform/UnixSocket.h"

int ConnectLoopback(std::uint16_t port) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket call returns its -1 as is; a failed connect closes the socket so that no
  // descriptor is left open.
  if (socket >= 0 && connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

int ListenLoopback(std::uint16_t& port) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so bind picks a free one; getsockname reads it back, and port is written
  // only on success.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un address;
  // A path that unixsocket::Address refuses returns -1 before any socket is made.
  if (!unixsocket::Address(path, address)) return -1;
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket >= 0 && connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

int ListenUnix(const std::string& path) {
  sockaddr_un address;
  if (!unixsocket::Address(path, address)) return -1;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}

std::optional<std::string> ReceiveFrame(int socket) {
  unsigned char header[4];
  if (recv(socket, header, 4, MSG_WAITALL) != 4) return std::nullopt;
  // The body length comes from the four header bytes; a zero length gives an empty body with no
  // second recv.
  std::string body(imhelper::FrameLength(header), '\0');
  if (!body.empty() &&
      recv(socket, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) {
    return std::nullopt;
  }
  return body;
}

bool SendFrame(int socket, std::string_view body) {
  // The header is added by FrameWriter. MSG_NOSIGNAL turns a closed peer into an error return
  // instead of SIGPIPE, and a partial send counts as failure.
  std::string frame = imhelper::FrameWriter().Bytes(body).Frame();
  return send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(frame.size());
}
