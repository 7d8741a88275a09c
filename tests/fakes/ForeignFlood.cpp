#include "tests/fakes/ForeignFlood.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <thread>

#include "tests/fakes/ForeignListener.h"
#include "tests/fakes/LoopbackPeer.h"

namespace {
constexpr int kMaxConnections = 256;

// The child: only system calls from here on (the test program has threads).
[[noreturn]] void Flood(std::uint16_t port, int count, uid_t uid, std::atomic<long>* opened) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
  pollfd held[kMaxConnections];
  for (int i = 0; i < count; ++i) held[i] = {-1, POLLIN, 0};
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (held[i].fd >= 0) continue;
      held[i].fd = ConnectLoopback(port);
      if (held[i].fd >= 0) opened->fetch_add(1);
    }
    // A closed connection (or one that got anything) is given up and opened afresh.
    if (poll(held, static_cast<nfds_t>(count), 100) <= 0) continue;
    for (int i = 0; i < count; ++i) {
      if (held[i].fd >= 0 && held[i].revents != 0) {
        close(held[i].fd);
        held[i].fd = -1;
      }
    }
  }
}
}  // namespace

ForeignFlood::ForeignFlood(std::uint16_t port, int connections) {
  void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  opened_ = new (shared) std::atomic<long>(0);
  uid_t uid = ForeignListener::Uid();
  child_ = fork();
  if (child_ == 0) {
    Flood(port, connections < kMaxConnections ? connections : kMaxConnections, uid, opened_);
  }
}

ForeignFlood::~ForeignFlood() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (opened_) munmap(opened_, sizeof(std::atomic<long>));
}

bool ForeignFlood::WaitForConnections(long count, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (opened_ && child_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (opened_->load() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
