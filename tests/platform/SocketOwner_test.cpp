#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fakes/ForeignListener.h"

namespace {
int Connect(std::uint16_t port) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

struct Listener {
  Listener() {
    socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket, 4);
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(socket); }
  int socket = -1;
  std::uint16_t port = 0;
};

TEST(SocketOwner, AListenerOfThisUserIsItsOwn) {
  Listener listener;
  int connection = Connect(listener.port);
  ASSERT_GE(connection, 0);
  EXPECT_TRUE(LoopbackPeerIsUsers(connection, geteuid()));
  close(connection);
}

// Read from the IPv6 table: a listener on ::ffff:0.0.0.0 takes connections to 127.0.0.1.
TEST(SocketOwner, AMappedAnyListenerOfThisUserIsItsOwn) {
  int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:0.0.0.0", &address.sin6_addr);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  int connection = Connect(ntohs(address.sin6_port));
  ASSERT_GE(connection, 0);
  EXPECT_TRUE(LoopbackPeerIsUsers(connection, geteuid())) << "not accepted yet: its listener tells";
  close(connection);
  close(listener);
}

TEST(SocketOwner, AListenerOfAnotherUserIsThatUsers) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ForeignListener squatter;
  ASSERT_NE(squatter.Port(), 0);
  int connection = Connect(squatter.Port());
  ASSERT_GE(connection, 0);
  EXPECT_FALSE(LoopbackPeerIsUsers(connection, geteuid()));
  EXPECT_TRUE(LoopbackPeerIsUsers(connection, squatter.Uid()));
  close(connection);
}

TEST(SocketOwner, ASocketThatIsNotConnectedIsNobodys) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_FALSE(LoopbackPeerIsUsers(socket, geteuid()));
  close(socket);
}
}  // namespace
