/*
 * Tests LoopbackPeerIsUsers, which says whether the far end of a loopback connection belongs to a
 * given uid. The cases are a listener this process opened, an IPv6 listener on the mapped
 * any-address, a listener run by another account, and a socket that never connected. Each test
 * connects with ConnectLoopback and closes every descriptor it opened itself.
 */
#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fakes/ForeignListener.h"
#include "tests/fakes/LoopbackPeer.h"

namespace {
// Ties a loopback listener to the test's scope: ListenLoopback opens it on construction and the
// destructor closes it.
struct Listener {
  Listener() { socket = ListenLoopback(port); }
  ~Listener() { close(socket); }
  int socket = -1;
  std::uint16_t port = 0;
};

TEST(SocketOwner, AListenerOfThisUserIsItsOwn) {
  Listener listener;
  int connection = ConnectLoopback(listener.port);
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
  // The bind used port 0, so the kernel chose the port, and getsockname reads it back for the
  // connect below.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  int connection = ConnectLoopback(ntohs(address.sin6_port));
  ASSERT_GE(connection, 0);
  EXPECT_TRUE(LoopbackPeerIsUsers(connection, geteuid())) << "not accepted yet: its listener tells";
  close(connection);
  close(listener);
}

TEST(SocketOwner, AListenerOfAnotherUserIsThatUsers) {
  // The foreign-account case needs a second account; when ForeignListener::Missing gives a reason,
  // the test is skipped with it rather than failed.
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ForeignListener squatter;
  ASSERT_NE(squatter.Port(), 0);
  int connection = ConnectLoopback(squatter.Port());
  ASSERT_GE(connection, 0);
  EXPECT_FALSE(LoopbackPeerIsUsers(connection, geteuid()));
  EXPECT_TRUE(LoopbackPeerIsUsers(connection, squatter.Uid()));
  close(connection);
}

TEST(SocketOwner, ASocketThatIsNotConnectedIsNobodys) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  // A socket that never connected has no peer, so it cannot belong to any user.
  EXPECT_FALSE(LoopbackPeerIsUsers(socket, geteuid()));
  close(socket);
}
}  // namespace
