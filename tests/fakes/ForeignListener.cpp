/*
 * Forks a child that turns into "nobody", listens at the Unix socket path and reports over a pipe
 * as kind bytes: listening, connection, received bytes, ended. The constructor waits for the first
 * report to set listening_, then makes the pipe non-blocking. Drain reads whatever is waiting,
 * updates the counters and received_ from every complete record, and keeps any partial record in
 * pending_ for the next call. Received, Connections and WaitUntilEnded all drain first.
 */
#include "tests/fakes/ForeignListener.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fakes/SocketPeer.h"

namespace {
// What the child reports, each a kind byte then its bytes: that it listens, a connection,
// received bytes (a length byte, then that many), the end of a connection.
constexpr char kListening = 'L', kConnection = 'C', kBytes = 'B', kEnded = 'E';

uid_t NobodyUid() {
  const passwd* nobody = getpwnam("nobody");
  // 65534 is used when the system has no "nobody" entry.
  return nobody ? nobody->pw_uid : 65534;
}

void WriteAll(int to, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t put = write(to, at, size);
    // The child has no way to report a failed write, so it exits with code 3.
    if (put <= 0) _exit(3);
    at += put;
    size -= static_cast<size_t>(put);
  }
}

// The child's part: only system calls from here on (the test program has threads).
int ListenAt(const SocketAddress& address) {
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  if (!address.Valid()) _exit(6);
  if (bind(listener, address.Get(), address.Size()) != 0 || listen(listener, 8) != 0) {
    _exit(5);
  }
  return listener;
}

[[noreturn]] void Listen(int report, const SocketAddress& address, uid_t uid) {
  if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
  int listener = ListenAt(address);
  // Sent only after bind and listen succeed; if the child exits earlier, the parent's first read
  // gets end of file and Listening() stays false.
  WriteAll(report, &kListening, 1);
  for (;;) {
    int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    WriteAll(report, &kConnection, 1);
    char buffer[200];
    ssize_t got;
    // Reads at most 198 bytes so the length fits in the one length byte; 5 bytes read are sent as
    // 'B', 5, then those 5 bytes.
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

ForeignListener::ForeignListener(const std::string& path) {
  int pipes[2];
  // O_CLOEXEC keeps the pipe from being passed on to any program started by exec.
  if (pipe2(pipes, O_CLOEXEC) != 0) return;
  uid_t uid = NobodyUid();
  address_ = std::make_unique<SocketAddress>(path);
  child_ = fork();
  if (child_ == 0) {
    close(pipes[0]);
    Listen(pipes[1], *address_, uid);
  }
  // The parent closes its copy of the write end so that once the child ends, reads return end of
  // file instead of blocking.
  close(pipes[1]);
  reports_ = pipes[0];
  if (child_ < 0) return;
  char report = 0;
  // This read blocks until the child has reported or has ended.
  listening_ = read(reports_, &report, 1) == 1 && report == kListening;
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
  // Only the records that were parsed are removed from pending_.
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
    // Sleeps until more reports arrive or the time runs out, then the loop drains and checks
    // again.
    poll(&entry, 1, static_cast<int>(left.count()));
  }
}
