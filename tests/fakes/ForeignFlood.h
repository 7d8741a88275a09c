// Another local user weighing on the machine while the program delivers: child processes,
// forked and turned into the user of ForeignListener, that hold many loopback connections to
// listeners of their own (both ends, so twice as many entries in the kernel's socket tables;
// spread over processes and over 127.0.0.1-3 to stay within each one's file and port limits),
// and one that connects to the IM helper's socket and resets at once, as fast as it can, for a
// bounded time. Needs root (see ForeignListener::Missing); ended by their ids when it goes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <vector>

class SocketAddress;

class ForeignFlood {
 public:
  ForeignFlood(const std::string& target, int held);
  ~ForeignFlood();
  ForeignFlood(const ForeignFlood&) = delete;
  ForeignFlood& operator=(const ForeignFlood&) = delete;

  // Waits until every connection is held and the flood has made that many attempts.
  bool WaitUntilFlooding(long attempts, std::chrono::milliseconds bound = std::chrono::seconds(60));
  long Held() const;
  long Attempts() const;
  // Connections of the flood that reached a listener at the target.
  long Reached() const;

 private:
  struct Counts {
    std::atomic<long> Held{0};
    std::atomic<long> Attempts{0};
    std::atomic<long> Reached{0};
  };

  int held_;
  std::unique_ptr<SocketAddress> target_;  // outlives the children that connect to it
  std::vector<pid_t> children_;
  Counts* counts_ = nullptr;
};
