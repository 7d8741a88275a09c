#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {
// An address column of the tables: the address in hexadecimal, ":" and the port in hexadecimal.
struct Endpoint {
  std::string Address;
  unsigned Port = 0;
};

bool ParseEndpoint(const std::string& column, Endpoint& endpoint) {
  size_t colon = column.find(':');
  if (colon == std::string::npos) return false;
  endpoint.Address = column.substr(0, colon);
  endpoint.Port = static_cast<unsigned>(std::stoul(column.substr(colon + 1), nullptr, 16));
  return true;
}

// 127.0.0.1 as the tables write it, plain or mapped into IPv6.
bool IsLoopback(const std::string& address) {
  return address == "0100007F" || address == "0000000000000000FFFF00000100007F";
}

// A listener on this address takes connections to 127.0.0.1 (a listener on another address
// could not have taken ours, and says nothing about it).
bool TakesLoopback(const std::string& address) {
  return IsLoopback(address) || address == "00000000" || address == std::string(32, '0');
}

constexpr const char* kListening = "0A";

// Appends the owners of the table's sockets on the peer's port: its listeners, and its end of
// this connection. An inode of 0 marks a socket no process holds yet (or any more).
void CollectOwners(const char* table, unsigned peerPort, unsigned ownPort, std::vector<uid_t>& owners) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0, timeout = 0, inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    Endpoint near, far;
    try {
      if (!ParseEndpoint(local, near) || !ParseEndpoint(remote, far)) continue;
    } catch (const std::exception&) {
      continue;
    }
    if (near.Port != peerPort || inode == 0) continue;
    bool ourConnection = far.Port == ownPort && IsLoopback(near.Address) && IsLoopback(far.Address);
    bool listener = state == kListening && TakesLoopback(near.Address);
    if (listener || ourConnection) owners.push_back(static_cast<uid_t>(uid));
  }
}
}  // namespace

std::vector<uid_t> LoopbackPeerUids(int connectedSocket) {
  sockaddr_in own{}, peer{};
  socklen_t ownSize = sizeof own, peerSize = sizeof peer;
  if (getsockname(connectedSocket, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
      getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
      own.sin_family != AF_INET || peer.sin_family != AF_INET ||
      peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
    return {};
  }
  unsigned ownPort = ntohs(own.sin_port), peerPort = ntohs(peer.sin_port);
  // A dual-stack IPv6 listener takes IPv4 connections too; its end is in the IPv6 table.
  std::vector<uid_t> owners;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    CollectOwners(table, peerPort, ownPort, owners);
  }
  return owners;
}
