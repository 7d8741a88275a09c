#include "Channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Log.h"
#include "OwnFolder.h"
#include "platform/ImHelperProtocol.h"
#include "platform/UnixSocket.h"

namespace {
constexpr std::uint64_t kWatchMs = 250;

std::mutex lock;
int listener = -1;
// The socket's file as published, and what last stood at the name that another helper of
// this user's answered on (left to it while it answers).
struct stat published {};
struct stat othersHelper {};
std::uint64_t lastWatch = 0;

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when a listener of this user's answers at the path.
bool OwnListenerAt(const std::string& path) {
  sockaddr_un address;
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0 || !unixsocket::Address(path, address)) {
    if (socket >= 0) close(socket);
    return false;
  }
  bool own = connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             unixsocket::PeerUid(socket) == geteuid();
  close(socket);
  return own;
}

std::string SocketPath() { return InFolder(imhelper::kSocketFileName); }

bool PublishLocked() {
  const std::string name = imhelper::kSocketFileName;
  const std::string fresh = UnguessableName(name, ".new");
  sockaddr_un address;
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  struct stat made {};
  bool bound = !fresh.empty() && unixsocket::Address(InFolder(fresh), address) &&
               bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Connecting takes write permission on the socket's file alone, not on the folder, to whoever
  // got hold of the file while the folder was open: so it is the user's alone, whatever the umask.
  if (!bound || chmod(InFolder(fresh).c_str(), 0600) != 0 || listen(socket, SOMAXCONN) != 0 ||
      lstat(InFolder(fresh).c_str(), &made) != 0) {
    if (bound) unlink(InFolder(fresh).c_str());
    close(socket);
    return false;
  }
  // A rename replaces a link, a pipe or a file at the name without following it; only a
  // directory stands in its way.
  bool moved = rename(InFolder(fresh).c_str(), SocketPath().c_str()) == 0;
  if (!moved && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)) {
    std::string aside = SetAsideInFolder(name);
    if (!aside.empty()) {
      LogLimited("socket name set aside", "set aside a directory found at the socket's name (now " +
                                              FolderPath() + "/" + aside + ")");
      moved = rename(InFolder(fresh).c_str(), SocketPath().c_str()) == 0;
    }
  }
  if (!moved) {
    unlink(InFolder(fresh).c_str());
    close(socket);
    return false;
  }
  if (listener >= 0) close(listener);
  listener = socket;
  published = made;
  return true;
}
}  // namespace

bool Publish() {
  std::lock_guard guard(lock);
  return PublishLocked();
}

void KeepPublished() {
  std::uint64_t now = NowMs();
  if (now - lastWatch < kWatchMs) return;
  lastWatch = now;
  std::lock_guard guard(lock);
  if (!FolderStillInPlace()) {
    if (OpenOwnFolder(FolderPath()) && PublishLocked()) {
      LogLimited("folder replaced", "the folder " + FolderPath() + " was no longer the helper's (or could "
                                    "not be made); made it afresh and put the socket there");
    }
    return;
  }
  struct stat status {};
  if (lstat(SocketPath().c_str(), &status) == 0 && Same(status, published)) return;
  // Asked on every look, for a helper that is killed leaves its socket with nobody answering.
  if (S_ISSOCK(status.st_mode) && OwnListenerAt(SocketPath())) {
    // A helper started later took the name over: the program is served there.
    if (!Same(status, othersHelper)) {
      othersHelper = status;
      LogLimited("another helper", "another helper of this user's answers at " + FolderPath() + "/" +
                                       imhelper::kSocketFileName + "; leaving the name to it");
    }
    return;
  }
  if (PublishLocked()) {
    LogLimited("socket put back", "what stood at the socket's name was not this helper's socket; "
                                  "put it there afresh");
  }
}

int AcceptOwn(int waitMs) {
  int from;
  {
    std::lock_guard guard(lock);
    from = listener;
  }
  pollfd entry{from, POLLIN, 0};
  if (poll(&entry, 1, waitMs) != 1) return -1;
  int peer = accept4(from, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return -1;
  uid_t uid = unixsocket::PeerUid(peer);
  if (uid == geteuid()) return peer;
  close(peer);
  LogLimited("foreign connection", "refused a connection of another user (uid " + std::to_string(uid) + ")");
  return -1;
}

void Unpublish() {
  std::lock_guard guard(lock);
  struct stat status {};
  if (listener >= 0 && lstat(SocketPath().c_str(), &status) == 0 && Same(status, published)) {
    unlink(SocketPath().c_str());
  }
}

std::uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool ReceiveAll(int peer, char* into, std::size_t size, std::uint64_t deadlineMs) {
  while (size > 0) {
    int wait = -1;
    if (deadlineMs != 0) {
      std::uint64_t now = NowMs();
      if (now >= deadlineMs) return false;
      wait = static_cast<int>(deadlineMs - now);
    }
    pollfd entry{peer, POLLIN, 0};
    int ready = poll(&entry, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return false;
    ssize_t got = recv(peer, into, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SendAll(int peer, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t sent = send(peer, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += static_cast<std::size_t>(sent);
  }
  return true;
}

void ShutDown(int peer) { shutdown(peer, SHUT_RDWR); }

void Close(int peer) { close(peer); }
