/*
 * Forks holder children that each keep up to kPerHolder loopback connections open, plus one
 * flooder that keeps opening connections to the target Unix socket and closing them. Each child
 * becomes the ForeignListener user before doing any work. The children report their progress
 * through atomics in an anonymous shared mapping created before the forks, so the parent can read
 * them. The destructor kills every child, reaps it, then unmaps the counts.
 */
#include "tests/fakes/ForeignFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <thread>

#include "tests/fakes/ForeignListener.h"
#include "tests/fakes/SocketPeer.h"

namespace {
// Connections one holder keeps (two descriptors each), and how long the flood goes on at most.
constexpr int kPerHolder = 9500;
constexpr long kFloodSeconds = 120;

// The parent-death signal kills the child if the test process dies; the soft descriptor limit is
// raised, but never above the hard limit, and the group is set before the user because after
// setuid the process can no longer change its group.
void BecomeForeign(uid_t uid, rlim_t files) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (files > limit.rlim_cur) {
    limit.rlim_cur = files < limit.rlim_max ? files : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
}

// The children: only system calls from here on (the test program has threads).
[[noreturn]] void Hold(uid_t uid, int index, int count, std::atomic<long>* held) {
  // Each connection uses two descriptors (near end and accepted end), plus 64 to spare; with 9500
  // connections that is 19064.
  BecomeForeign(uid, static_cast<rlim_t>(2 * count + 64));
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<unsigned>(index % 3));
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    _exit(4);
  }
  // Each connect is accepted at once, so the backlog never fills; no descriptor is ever closed, so
  // every connection stays held.
  for (int i = 0; i < count; ++i) {
    int near = socket(AF_INET, SOCK_STREAM, 0);
    if (near < 0 || connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(5);
    if (accept(listener, nullptr, nullptr) < 0) _exit(6);
    held->fetch_add(1);
  }
  for (;;) pause();
}

[[noreturn]] void Flood(uid_t uid, const SocketAddress& target, std::atomic<long>* attempts,
                        std::atomic<long>* reached) {
  BecomeForeign(uid, 0);
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    attempts->fetch_add(1);
    if (socket >= 0 && connect(socket, target.Get(), target.Size()) == 0) {
      reached->fetch_add(1);
      // A zero linger time is set before close on connections that reached the target.
      linger reset{1, 0};
      setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (socket >= 0) close(socket);
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < kFloodSeconds);
  _exit(0);
}
}  // namespace

// If the mapping fails, counts_ stays null and nothing is forked, so every getter returns 0 and
// WaitUntilFlooding returns false.
ForeignFlood::ForeignFlood(const std::string& target, int held) : held_(held) {
  void* shared = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  counts_ = new (shared) Counts();
  uid_t uid = ForeignListener::Uid();
  target_ = std::make_unique<SocketAddress>(target);
  // With held 20000, holders 0 and 1 take 9500 each and holder 2 takes the last 1000; a failed
  // fork is skipped, so fewer connections may be held.
  for (int index = 0, left = held; left > 0; ++index, left -= kPerHolder) {
    pid_t child = fork();
    if (child == 0) Hold(uid, index, left < kPerHolder ? left : kPerHolder, &counts_->Held);
    if (child > 0) children_.push_back(child);
  }
  pid_t flooder = fork();
  if (flooder == 0) Flood(uid, *target_, &counts_->Attempts, &counts_->Reached);
  if (flooder > 0) children_.push_back(flooder);
}

ForeignFlood::~ForeignFlood() {
  // Every child is sent SIGKILL before any is waited for, so they all end together and are then
  // reaped.
  for (pid_t child : children_) kill(child, SIGKILL);
  for (pid_t child : children_) waitpid(child, nullptr, 0);
  if (counts_) munmap(counts_, sizeof(Counts));
}

bool ForeignFlood::WaitUntilFlooding(long attempts, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (counts_ && std::chrono::steady_clock::now() < deadline) {
    if (Held() >= held_ && Attempts() >= attempts) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

long ForeignFlood::Held() const { return counts_ ? counts_->Held.load() : 0; }
long ForeignFlood::Attempts() const { return counts_ ? counts_->Attempts.load() : 0; }
long ForeignFlood::Reached() const { return counts_ ? counts_->Reached.load() : 0; }
