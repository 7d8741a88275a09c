#include "Channel.h"

#include <fcntl.h>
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

// The socket's name, reached through the folder's descriptor (so it never leaves the folder).
std::string SocketPath() {
  return "/proc/self/fd/" + std::to_string(FolderDescriptor()) + "/" + imhelper::kSocketFileName;
}

// A listening socket bound where nobody else can reach: in a fresh folder of the helper's own
// (0700, held by its descriptor) inside its folder, so that its mode is set, and the socket
// judged, by a name that no other user can change; -1 when it cannot be had. `made` is its file.
int BindHidden(int hidden, struct stat& made) {
  const std::string name = imhelper::kSocketFileName;
  sockaddr_un address;
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  // Connecting takes write permission on the socket's file alone, not on the folder, to
  // whoever got hold of the file while the folder was open: so it is the user's alone,
  // whatever the umask. The queue holds a burst of the program's connections while every
  // session slot is busy.
  if (!unixsocket::Address("/proc/self/fd/" + std::to_string(hidden) + "/" + name, address) ||
      bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      fchmodat(hidden, name.c_str(), 0600, 0) != 0 ||
      fstatat(hidden, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(made.st_mode) ||
      made.st_uid != geteuid() || (made.st_mode & 077) != 0 || listen(socket, SOMAXCONN) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// Moves the socket from the hidden folder to its name; a rename replaces a link, a pipe or a
// file there without following it, and only a directory stands in its way.
bool MoveToName(int hidden, int folder) {
  const char* name = imhelper::kSocketFileName;
  if (renameat(hidden, name, folder, name) == 0) return true;
  if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
  std::string aside = SetAsideInFolder(name);
  if (aside.empty()) return false;
  LogLimited("socket name set aside", "set aside a directory found at the socket's name (now " +
                                          FolderPath() + "/" + aside + ")");
  return renameat(hidden, name, folder, name) == 0;
}

// Puts a socket that already listens at its name, so that no connection to it fails.
bool PublishLocked() {
  const int folder = FolderDescriptor();
  const std::string hiddenName = UnguessableName(imhelper::kSocketFileName, ".new");
  if (folder < 0 || hiddenName.empty() || mkdirat(folder, hiddenName.c_str(), 0700) != 0) return false;
  int hidden = openat(folder, hiddenName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {}, made {};
  int socket = -1;
  if (hidden >= 0 && fstat(hidden, &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == geteuid() && fchmod(hidden, 0700) == 0) {
    socket = BindHidden(hidden, made);
  }
  bool moved = socket >= 0 && MoveToName(hidden, folder);
  if (hidden >= 0) {
    // What is left there when the move failed goes with it.
    unlinkat(hidden, imhelper::kSocketFileName, 0);
    close(hidden);
  }
  unlinkat(folder, hiddenName.c_str(), AT_REMOVEDIR);
  if (!moved) {
    if (socket >= 0) close(socket);
    return false;
  }
  if (listener >= 0) close(listener);
  listener = socket;
  published = made;
  return true;
}

// Takes the socket from its name while it is still this helper's, and stops listening.
void WithdrawLocked() {
  struct stat status {};
  if (listener >= 0 && lstat(SocketPath().c_str(), &status) == 0 && Same(status, published)) {
    unlink(SocketPath().c_str());
  }
  if (listener >= 0) close(listener);
  listener = -1;
  published = {};
}
}  // namespace

void KeepPublished() {
  std::uint64_t now = NowMs();
  if (now - lastWatch < kWatchMs) return;
  lastWatch = now;
  std::lock_guard guard(lock);
  if (!PrefixStillTrusted()) {
    // Refused (said by the judging, once per path): nothing is served from there until it is
    // mended.
    if (listener >= 0) Log("stopped serving: the Wine prefix is not this user's alone any more (see above)");
    WithdrawLocked();
    LetGoOwnFolder();
    return;
  }
  if (!FolderStillInPlace()) {
    bool wasPublished = listener >= 0;
    WithdrawLocked();
    if (OpenOwnFolder() && PublishLocked()) {
      if (wasPublished) {
        LogLimited("folder replaced", "the folder " + FolderPath() + " was no longer the helper's (or could "
                                      "not be made); made it afresh and put the socket there");
      }
    } else if (!Refused()) {
      LogLimited("cannot publish", "cannot make the helper's folder " + FolderPath() +
                                       " or listen on its socket there yet; trying again");
    }
    return;
  }
  struct stat status {};
  if (listener >= 0 && lstat(SocketPath().c_str(), &status) == 0 && Same(status, published)) return;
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
  bool wasPublished = listener >= 0;
  if (PublishLocked()) {
    if (wasPublished) {
      LogLimited("socket put back", "what stood at the socket's name was not this helper's socket; "
                                    "put it there afresh");
    }
  } else {
    LogLimited("cannot publish", "cannot listen on the helper's socket in " + FolderPath() +
                                     " yet; trying again");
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
  WithdrawLocked();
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
