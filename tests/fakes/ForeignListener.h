// A listener run by another user: a child process, forked and turned into the user "nobody",
// that listens at a Unix socket's path, takes every connection and hands every byte it
// receives to the test. It stands for another local user who put a socket of theirs where the
// IM helper's belongs. Needs root; the test skips without.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

class SocketAddress;

class ForeignListener {
 public:
  // Why it cannot run here ("" when it can).
  static std::string Missing();

  // Listens as "nobody" at a Unix socket at the path (in a folder that "nobody" may write).
  explicit ForeignListener(const std::string& path);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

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
  void Drain();

  std::unique_ptr<SocketAddress> address_;  // outlives the child that listens there
  pid_t child_ = -1;
  int reports_ = -1;
  bool listening_ = false;
  std::string pending_;
  std::string received_;
  int connections_ = 0;
  int ended_ = 0;
};
