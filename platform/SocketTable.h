// The kernel's TCP socket tables as text (/proc/net/tcp and tcp6): their entries, who holds
// one end of a connection, and who may take connections to an IPv4 address and port.
// Standard C++ only: the program reads the tables at /proc/net, the Win32 IM helper under
// Wine at Z:\proc\net, and both judge with this one code. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sockettable {

// An address in IPv6 form, in network byte order; an IPv4 one as ::ffff:a.b.c.d, which is
// also how an IPv6 socket bound to a mapped address carries IPv4 traffic.
using Address = std::array<std::uint8_t, 16>;

struct Endpoint {
  Address Ip{};
  unsigned Port = 0;
  bool operator==(const Endpoint&) const = default;
};

// An IPv4 endpoint; the address in host order (127.0.0.1 is 0x7F000001).
Endpoint Ipv4(std::uint32_t address, unsigned port);

struct Entry {
  Endpoint Local;
  Endpoint Remote;
  bool Listening = false;
  unsigned long Uid = 0;
  // 0 marks a socket that no process holds (not yet accepted, or already closed).
  unsigned long Inode = 0;
};

// The entries of either table's text; the line of column names and lines that do not parse
// are skipped. The addresses are read in this machine's byte order, as the kernel wrote them.
std::vector<Entry> Parse(std::string_view table);

// The owner of the socket held by a process whose near end is `local` and far end `remote`.
std::optional<unsigned long> OwnerOf(const std::vector<Entry>& entries, const Endpoint& local,
                                     const Endpoint& remote);

// True when the connection from `from` to the IPv4 endpoint `to` surely reached a program of
// `uid`: a socket that surely took it is the user's (a listener on `to`'s very address, one
// on IPv4 any, plain or mapped, or the accepted end of this connection), and no listener that
// may have taken it is another's. A listener on [::] may: a dual-stack one takes IPv4, a
// v6-only one does not, and the tables do not tell them apart; so another user's counts
// against, and the user's own proves nothing.
bool ReachedUser(const std::vector<Entry>& entries, const Endpoint& from, const Endpoint& to,
                 unsigned long uid);

// The effective user id in the text of /proc/self/status.
std::optional<unsigned long> EffectiveUid(std::string_view status);

}  // namespace sockettable
