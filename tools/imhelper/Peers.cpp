#include "Peers.h"

#include <windows.h>

#include <string>

#include "Log.h"
#include "platform/SocketTable.h"

namespace {
// At most this many connections are judged against one reading of the tables.
constexpr size_t kBatch = 64;

// A whole file, read until its end (the kernel's tables report no size); nothing when it
// cannot be opened.
std::optional<std::string> ReadFileWhole(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  CloseHandle(file);
  return content;
}

// Both tables; a kernel without IPv6 has no tcp6 table, and then the tcp table holds every
// connection.
std::optional<std::vector<sockettable::Entry>> ReadTables() {
  std::optional<std::string> ipv4 = ReadFileWhole(L"Z:\\proc\\net\\tcp");
  if (!ipv4) return std::nullopt;
  std::optional<std::string> ipv6 = ReadFileWhole(L"Z:\\proc\\net\\tcp6");
  if (!ipv6 && GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
  std::vector<sockettable::Entry> entries = sockettable::Parse(*ipv4);
  std::vector<sockettable::Entry> more = sockettable::Parse(ipv6.value_or(""));
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

bool Endpoint(SOCKET socket, bool peers, sockettable::Endpoint& endpoint) {
  sockaddr_in address = {};
  int size = sizeof address;
  int result = peers ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size)
                     : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  if (result != 0 || address.sin_family != AF_INET) return false;
  endpoint = sockettable::Ipv4(ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
  return true;
}

// The owner of the connection's far end: the socket whose near end is the peer's address and
// whose far end is ours.
std::optional<unsigned long> FarOwner(SOCKET peer, const std::vector<sockettable::Entry>& entries) {
  sockettable::Endpoint ours, theirs;
  if (!Endpoint(peer, false, ours) || !Endpoint(peer, true, theirs)) return std::nullopt;
  return sockettable::OwnerOf(entries, theirs, ours);
}

bool Waiting(SOCKET listener) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(listener, &set);
  timeval none{0, 0};
  return select(0, &set, nullptr, nullptr, &none) == 1;
}
}  // namespace

Peers::Peers() {
  std::optional<std::string> status = ReadFileWhole(L"Z:\\proc\\self\\status");
  if (status) uid_ = sockettable::EffectiveUid(*status);
  if (!uid_ || !ReadTables()) {
    uid_.reset();
    Log("cannot read the socket tables at Z:\\proc (Wine's Z: drive must map to /): "
        "connections of other users are not told apart before their handshake");
  }
}

std::vector<SOCKET> Peers::Accept(SOCKET listener) {
  std::vector<SOCKET> batch;
  SOCKET first = accept(listener, nullptr, nullptr);
  if (first == INVALID_SOCKET) {
    Sleep(50);
    return batch;
  }
  batch.push_back(first);
  while (batch.size() < kBatch && Waiting(listener)) {
    SOCKET next = accept(listener, nullptr, nullptr);
    if (next == INVALID_SOCKET) break;
    batch.push_back(next);
  }
  if (!uid_) return batch;
  std::optional<std::vector<sockettable::Entry>> entries = ReadTables();
  std::vector<SOCKET> kept;
  for (SOCKET peer : batch) {
    std::optional<unsigned long> owner = entries ? FarOwner(peer, *entries) : std::nullopt;
    if (owner == uid_) {
      kept.push_back(peer);
      continue;
    }
    closesocket(peer);
    LogRefusal(owner ? "refused a connection of another user (uid " + std::to_string(*owner) + ")"
                     : "refused a connection whose far end is in no socket table");
  }
  return kept;
}
