// A listener run by another user: a child process, forked and turned into the user "nobody",
// that listens on a loopback port (a given one, retried while it is still taken, or any free
// one) or at a Unix socket's path, takes every connection and hands every byte it receives to the test. It stands for
// another local user squatting on the IM helper's port. Needs root; the test skips without.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

class ForeignListener {
 public:
  // Why it cannot run here ("" when it can).
  static std::string Missing();

  // Listens on `port` (0: any free one) as "nobody"; Port() is 0 when that failed within the
  // bound.
  explicit ForeignListener(std::uint16_t port = 0,
                           std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Listens at a Unix socket at the path (in a folder that "nobody" may write).
  explicit ForeignListener(const std::string& path);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  std::uint16_t Port() const { return port_; }
  bool Listening() const { return listening_; }
  // The other user's id ("nobody").
  static uid_t Uid();
  // Every byte received on any connection so far.
  std::string Received();
  // How many connections it took so far.
  int Connections();
  // Waits until that many connections have ended (so Received() holds all they sent).
  bool WaitUntilEnded(int connections, std::chrono::milliseconds bound = std::chrono::seconds(30));

 private:
  ForeignListener(std::uint16_t port, const std::string& path, std::chrono::milliseconds bound);
  void Drain();

  pid_t child_ = -1;
  int reports_ = -1;
  std::uint16_t port_ = 0;
  bool listening_ = false;
  std::string pending_;
  std::string received_;
  int connections_ = 0;
  int ended_ = 0;
};
