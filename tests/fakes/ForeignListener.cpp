#include "tests/fakes/ForeignListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/UnixSocket.h"

namespace {
// What the child reports, each a kind byte then its bytes: the port (2 bytes), a connection,
// received bytes (a length byte, then that many), the end of a connection.
constexpr char kPort = 'P', kConnection = 'C', kBytes = 'B', kEnded = 'E';

uid_t NobodyUid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody ? nobody->pw_uid : 65534;
}

void WriteAll(int to, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t put = write(to, at, size);
    if (put <= 0) _exit(3);
    at += put;
    size -= static_cast<size_t>(put);
  }
}

// The child: only system calls from here on (the test program has threads).
// A Unix socket at the path.
int ListenAt(const char* path) {
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address;
  if (!unixsocket::Address(path, address)) _exit(6);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
    _exit(5);
  }
  return listener;
}

// A loopback listener on the port.
int ListenOn(std::uint16_t& port, long boundMs) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A port that a process just left may still be held for a moment.
  for (long waited = 0; bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
       waited += 50) {
    if (waited >= boundMs) _exit(4);
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  socklen_t size = sizeof address;
  if (listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    _exit(5);
  }
  port = ntohs(address.sin_port);
  return listener;
}

[[noreturn]] void Listen(int report, std::uint16_t port, const char* path, uid_t uid, long boundMs) {
  if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
  int listener = *path ? ListenAt(path) : ListenOn(port, boundMs);
  std::uint16_t bound = port;
  char portReport[3] = {kPort, static_cast<char>(bound & 0xFF), static_cast<char>(bound >> 8)};
  WriteAll(report, portReport, sizeof portReport);
  for (;;) {
    int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    WriteAll(report, &kConnection, 1);
    char buffer[200];
    ssize_t got;
    while ((got = read(peer, buffer + 2, sizeof buffer - 2)) > 0) {
      buffer[0] = kBytes;
      buffer[1] = static_cast<char>(got);
      WriteAll(report, buffer, static_cast<size_t>(got) + 2);
    }
    close(peer);
    WriteAll(report, &kEnded, 1);
  }
}
}  // namespace

std::string ForeignListener::Missing() {
  if (geteuid() != 0) return "a listener of another user needs root (setuid to nobody)";
  if (NobodyUid() == geteuid()) return "this test runs as nobody already";
  return "";
}

ForeignListener::ForeignListener(std::uint16_t port, std::chrono::milliseconds bound)
    : ForeignListener(port, "", bound) {}

ForeignListener::ForeignListener(const std::string& path) : ForeignListener(0, path, std::chrono::seconds(20)) {}

ForeignListener::ForeignListener(std::uint16_t port, const std::string& path,
                                 std::chrono::milliseconds bound) {
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return;
  uid_t uid = NobodyUid();
  child_ = fork();
  if (child_ == 0) {
    close(pipes[0]);
    Listen(pipes[1], port, path.c_str(), uid, static_cast<long>(bound.count()));
  }
  close(pipes[1]);
  reports_ = pipes[0];
  if (child_ < 0) return;
  char report[3];
  size_t got = 0;
  while (got < sizeof report) {
    ssize_t read_ = read(reports_, report + got, sizeof report - got);
    if (read_ <= 0) return;
    got += static_cast<size_t>(read_);
  }
  if (report[0] == kPort) {
    listening_ = true;
    port_ = static_cast<std::uint16_t>(static_cast<unsigned char>(report[1]) |
                                       (static_cast<unsigned char>(report[2]) << 8));
  }
  fcntl(reports_, F_SETFL, O_NONBLOCK);
}

ForeignListener::~ForeignListener() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (reports_ >= 0) close(reports_);
}

uid_t ForeignListener::Uid() { return NobodyUid(); }

void ForeignListener::Drain() {
  char buffer[4096];
  ssize_t got;
  while ((got = read(reports_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<size_t>(got));
  size_t at = 0;
  while (at < pending_.size()) {
    if (pending_[at] == kConnection || pending_[at] == kEnded) {
      ++(pending_[at] == kConnection ? connections_ : ended_);
      ++at;
    } else if (pending_[at] == kBytes && at + 1 < pending_.size()) {
      size_t length = static_cast<unsigned char>(pending_[at + 1]);
      if (at + 2 + length > pending_.size()) break;
      received_.append(pending_, at + 2, length);
      at += 2 + length;
    } else {
      break;
    }
  }
  pending_.erase(0, at);
}

std::string ForeignListener::Received() {
  Drain();
  return received_;
}

int ForeignListener::Connections() {
  Drain();
  return connections_;
}

bool ForeignListener::WaitUntilEnded(int connections, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    Drain();
    if (ended_ >= connections) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{reports_, POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left.count()));
  }
}
