#include "tests/fakes/SocketPeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/ImHelperProtocol.h"
#include "platform/UnixSocket.h"

int ConnectUnix(const std::string& path) {
  sockaddr_un address;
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
