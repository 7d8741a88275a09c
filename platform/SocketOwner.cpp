/*
 * Reads both ends of a connected IPv4 socket, gathers the entries of the kernel's IPv4 and IPv6
 * TCP tables, and leaves the judgement of whose program took the connection to
 * sockettable::ReachedUser.
 */
#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/SocketTable.h"

bool LoopbackPeerIsUsers(int connectedSocket, uid_t uid) {
  sockaddr_in own{}, peer{};
  socklen_t ownSize = sizeof own, peerSize = sizeof peer;
  if (getsockname(connectedSocket, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
      getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
      own.sin_family != AF_INET || peer.sin_family != AF_INET ||
      peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
    return false;
  }
  // An IPv6 listener may take IPv4 connections too; its end is in the IPv6 table.
  std::vector<sockettable::Entry> entries;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ostringstream text;
    // A table that cannot be opened reads as empty text and adds no entries.
    text << std::ifstream(table).rdbuf();
    std::vector<sockettable::Entry> more = sockettable::Parse(text.str());
    entries.insert(entries.end(), more.begin(), more.end());
  }
  return sockettable::ReachedUser(
      entries, sockettable::Ipv4(ntohl(own.sin_addr.s_addr), ntohs(own.sin_port)),
      sockettable::Ipv4(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)), uid);
}
