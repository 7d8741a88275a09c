// Another local user flooding a loopback port with silent connections: a child process,
// forked and turned into the user of ForeignListener, that keeps a number of connections
// open to the port without sending a byte, and opens a new one as soon as one is closed.
// It stands for another user holding the IM helper's capacity. Needs root (see
// ForeignListener::Missing); ended by its id when it goes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>

class ForeignFlood {
 public:
  ForeignFlood(std::uint16_t port, int connections);
  ~ForeignFlood();
  ForeignFlood(const ForeignFlood&) = delete;
  ForeignFlood& operator=(const ForeignFlood&) = delete;

  // Waits until it has opened that many connections in all (within the bound).
  bool WaitForConnections(long count, std::chrono::milliseconds bound = std::chrono::seconds(60));

 private:
  pid_t child_ = -1;
  // Shared with the child: the connections it has opened so far.
  std::atomic<long>* opened_ = nullptr;
};
