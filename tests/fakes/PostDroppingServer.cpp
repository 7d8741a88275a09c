/*
 * Runs the loopback peer. The constructor binds a kernel-chosen loopback port and starts an
 * acceptor thread; the acceptor gives each accepted connection its own serving thread and lists
 * the connection under lock_. Each serving thread reads whole requests with readRequest, answers
 * GETs with page_, and records a POST body before dropping the connection unanswered. The
 * destructor stops the acceptor first, so no connection is added afterwards. It then shuts down
 * every listed connection to wake blocked readers, joins the serving threads, and only then closes
 * the descriptors.
 */
#include "tests/fakes/PostDroppingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/fakes/FakeHttpServer.h"

namespace {
// Reads until the buffer holds the header block and the body it announces; false when the
// peer went away first.
bool readRequest(int connection, std::string& buffer, std::string& head, std::string& body) {
  char chunk[4096];
  for (;;) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = buffer.substr(0, end);
      size_t length = 0;
      // Both spellings are 17 characters long with the leading CRLF, so the number starts at at +
      // 17. When both appear, the lowercase one wins. A head with neither means a body of length
      // 0.
      for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        const size_t at = head.find(name);
        if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      }
      // Bytes past the announced body stay in buffer and start the next request on the kept-alive
      // connection.
      if (buffer.size() >= end + 4 + length) {
        body = buffer.substr(end + 4, length);
        buffer.erase(0, end + 4 + length);
        return true;
      }
    }
    const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}
}  // namespace

PostDroppingServer::PostDroppingServer(std::string page) : page_(std::move(page)) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves port 0, so the kernel picks a free port; getsockname then reads the
  // chosen port back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(socket_, 16) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("PostDroppingServer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd waiting{socket_, POLLIN, 0};
      // The 50 ms bound lets the loop see stopping_ at least that often instead of blocking in
      // accept.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept(socket_, nullptr, nullptr);
      if (connection < 0) continue;
      std::lock_guard hold(lock_);
      connections_.push_back(connection);
      serving_.emplace_back([this, connection] { serve(connection); });
    }
  });
}

PostDroppingServer::~PostDroppingServer() {
  stopping_ = true;
  acceptor_.join();
  ::close(socket_);
  std::vector<std::thread> serving;
  {
    std::lock_guard hold(lock_);
    // Wakes the readers of connections that a client keeps open.
    for (int connection : connections_) ::shutdown(connection, SHUT_RDWR);
    serving.swap(serving_);
  }
  for (std::thread& thread : serving) thread.join();
  for (int connection : connections_) ::close(connection);
}

void PostDroppingServer::Route(const std::vector<std::string>& hosts) const {
  RouteHostsTo(hosts, port_);
}

std::vector<std::string> PostDroppingServer::Posts() const {
  std::lock_guard hold(lock_);
  return posts_;
}

void PostDroppingServer::serve(int connection) {
  std::string buffer, head, body;
  // stopping_ is seen only between requests. A recv blocked inside readRequest returns through the
  // destructor's shutdown.
  while (!stopping_ && readRequest(connection, buffer, head, body)) {
    if (head.starts_with("POST ")) {
      {
        std::lock_guard hold(lock_);
        posts_.push_back(body);
      }
      break;  // read whole, never answered
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=GBK\r\n"
                               "Content-Length: " +
                               std::to_string(page_.size()) + "\r\n\r\n" + page_;
    if (::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
  }
  // Closed by the destructor: a descriptor number must not be reused while it is listed.
  ::shutdown(connection, SHUT_RDWR);
}
