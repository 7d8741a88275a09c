#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fakes/ForeignListener.h"

using testing::Each;
using testing::Eq;
using testing::IsEmpty;
using testing::Not;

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

TEST(SocketOwner, AListenerOfThisUserIsOwnedByIt) {
  Listener listener;
  int connection = Connect(listener.port);
  ASSERT_GE(connection, 0);
  std::vector<uid_t> owners = LoopbackPeerUids(connection);
  EXPECT_THAT(owners, Not(IsEmpty()));
  EXPECT_THAT(owners, Each(Eq(geteuid())));
  close(connection);
}

TEST(SocketOwner, AListenerOfAnotherUserIsOwnedByThatUser) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ForeignListener squatter;
  ASSERT_NE(squatter.Port(), 0);
  int connection = Connect(squatter.Port());
  ASSERT_GE(connection, 0);
  std::vector<uid_t> owners = LoopbackPeerUids(connection);
  EXPECT_THAT(owners, Not(IsEmpty()));
  EXPECT_THAT(owners, Each(Eq(squatter.Uid())));
  close(connection);
}

TEST(SocketOwner, ASocketThatIsNotConnectedHasNoOwners) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_THAT(LoopbackPeerUids(socket), IsEmpty());
  close(socket);
}
}  // namespace
