// A loopback HTTP peer that answers every GET with one fixed page on a kept-alive connection
// and closes the connection, unanswered, once it has read a POST whole: the case in which a
// client that reused the connection could send the POST a second time. Counts the POSTs.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PostDroppingServer {
 public:
  // The page's bytes as sent (for the marketplace: GBK).
  explicit PostDroppingServer(std::string page);
  ~PostDroppingServer();
  PostDroppingServer(const PostDroppingServer&) = delete;
  PostDroppingServer& operator=(const PostDroppingServer&) = delete;

  int Port() const { return port_; }
  void Route(const std::vector<std::string>& hosts) const;
  // The POST bodies read so far, in arrival order.
  std::vector<std::string> Posts() const;

 private:
  void serve(int connection);

  const std::string page_;
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::string> posts_;    // guarded by lock_
  std::vector<int> connections_;      // guarded by lock_; shut down at the end
  std::vector<std::thread> serving_;  // guarded by lock_; one per connection
  std::thread acceptor_;
};
