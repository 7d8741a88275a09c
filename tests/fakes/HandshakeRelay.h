// A peer between the program and the IM helper that does not hold the secret: it passes the
// handshake's four frames through to the helper, then answers the program's calls itself (a
// desktop whose every window is 42, with one rich edit 43 inside) and sends the helper one
// call of its own. It stands for another user who relays the proofs to take over the calls.
// It records every byte that the program sends it, and whether the helper ever answered its
// own call. Connections are served one after another on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class HandshakeRelay {
 public:
  // Listens at the Unix socket `path` and relays to the helper's socket `target`.
  HandshakeRelay(std::string target, std::string path);
  ~HandshakeRelay();
  HandshakeRelay(const HandshakeRelay&) = delete;
  HandshakeRelay& operator=(const HandshakeRelay&) = delete;

  const std::string& Path() const { return path_; }
  // Every byte the program sent, the handshake included.
  std::string Received();
  // Whether a handshake went through whole, and whether the helper answered a call of the relay's.
  bool Relayed() const { return relayed_; }
  bool HelperAnsweredTheRelay() const { return answered_; }

 private:
  void Run();
  void Serve(int program);

  std::string target_;
  std::string path_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> serving_{-1};
  std::atomic<bool> relayed_{false};
  std::atomic<bool> answered_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};
