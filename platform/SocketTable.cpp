/*
 * Parses /proc/net/tcp and tcp6 text into entries whose addresses are all widened to 16-byte IPv6
 * form, then answers ownership questions over them: OwnerOf finds the process-held end of a given
 * connection, and ReachedUser combines that with every listener on the target port. Callers supply
 * the text; nothing here reads files.
 */
#include "platform/SocketTable.h"

#include <charconv>
#include <cstring>

namespace sockettable {
namespace {
constexpr unsigned kListening = 0x0A;

// The whole text must be digits in the base: empty text, a trailing character or overflow fails.
bool Hex(std::string_view text, unsigned long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool Decimal(std::string_view text, unsigned long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The kernel writes each 32-bit word of an address as the number it reads from memory, so
// the word's bytes in this machine's order are the address's bytes.
bool Word(std::string_view hex, std::uint8_t* into) {
  unsigned long value = 0;
  // memcpy keeps the host's byte order: on a little-endian host "0100007F" reads as 0x0100007F and
  // lands as bytes 7F 00 00 01, that is 127.0.0.1.
  if (hex.size() != 8 || !Hex(hex, value)) return false;
  auto word = static_cast<std::uint32_t>(value);
  std::memcpy(into, &word, 4);
  return true;
}

// An address column: the address in hexadecimal (8 digits, or 32 for IPv6), ":", the port.
bool ParseEndpoint(std::string_view column, Endpoint& endpoint) {
  size_t colon = column.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view address = column.substr(0, colon);
  unsigned long port = 0;
  // The port is plain hexadecimal that must fit in 16 bits, e.g. "1F90" is 8080.
  if (!Hex(column.substr(colon + 1), port) || port > 0xFFFF) return false;
  endpoint = Endpoint{};
  endpoint.Port = static_cast<unsigned>(port);
  // Eight digits give an IPv4 address stored behind the ::ffff: prefix, as Ipv4 builds it; any
  // length but 8 or 32 fails.
  if (address.size() == 8) {
    endpoint.Ip[10] = endpoint.Ip[11] = 0xFF;
    return Word(address, &endpoint.Ip[12]);
  }
  if (address.size() != 32) return false;
  for (size_t word = 0; word < 4; ++word) {
    if (!Word(address.substr(word * 8, 8), &endpoint.Ip[word * 4])) return false;
  }
  return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

const Address kMappedAny = [] {
  Address any{};
  any[10] = any[11] = 0xFF;
  return any;
}();
const Address kAny{};
}  // namespace

Endpoint Ipv4(std::uint32_t address, unsigned port) {
  Endpoint endpoint;
  endpoint.Ip = kMappedAny;
  // Most significant byte first: 0x7F000001 fills bytes 12 to 15 with 7F 00 00 01.
  for (int i = 0; i < 4; ++i) {
    endpoint.Ip[12 + i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
  }
  endpoint.Port = port;
  return endpoint;
}

std::vector<Entry> Parse(std::string_view table) {
  std::vector<Entry> entries;
  while (!table.empty()) {
    size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, ...
    std::vector<std::string_view> fields = Fields(line);
    Entry entry;
    unsigned long state = 0;
    // Fields 1, 2, 3, 7 and 9 are local, remote, state, uid and inode; the column-name line fails
    // these parses and is skipped.
    if (fields.size() < 10 || !ParseEndpoint(fields[1], entry.Local) ||
        !ParseEndpoint(fields[2], entry.Remote) || !Hex(fields[3], state) ||
        !Decimal(fields[7], entry.Uid) || !Decimal(fields[9], entry.Inode)) {
      continue;
    }
    entry.Listening = state == kListening;
    entries.push_back(entry);
  }
  return entries;
}

std::optional<unsigned long> OwnerOf(const std::vector<Entry>& entries, const Endpoint& local,
                                     const Endpoint& remote) {
  for (const Entry& entry : entries) {
    if (!entry.Listening && entry.Inode != 0 && entry.Local == local && entry.Remote == remote) {
      return entry.Uid;
    }
  }
  return std::nullopt;
}

bool ReachedUser(const std::vector<Entry>& entries, const Endpoint& from, const Endpoint& to,
                 unsigned long uid) {
  // The accepted end sees the connection reversed, with local `to` and remote `from`; if another
  // user holds it, the answer is no at once.
  std::optional<unsigned long> accepted = OwnerOf(entries, to, from);
  if (accepted && *accepted != uid) return false;
  bool proven = accepted.has_value();
  for (const Entry& entry : entries) {
    if (!entry.Listening || entry.Inode == 0 || entry.Local.Port != to.Port) continue;
    // A listener on :: may have taken the connection, so it must be the user's, but only an
    // exact-address or mapped-any listener counts as proof.
    bool surely = entry.Local.Ip == to.Ip || entry.Local.Ip == kMappedAny;
    if (!surely && entry.Local.Ip != kAny) continue;
    if (entry.Uid != uid) return false;
    proven = proven || surely;
  }
  return proven;
}

std::optional<unsigned long> EffectiveUid(std::string_view status) {
  constexpr std::string_view kKey = "Uid:";
  // The key must begin a line, either at the start of the text or after a newline.
  size_t at = status.starts_with(kKey) ? 0 : status.find("\nUid:");
  if (at == std::string_view::npos) return std::nullopt;
  at += status[at] == '\n' ? 1 : 0;
  std::string_view line = status.substr(at + kKey.size());
  line = line.substr(0, line.find('\n'));
  // Real, effective, saved and file-system user id.
  std::vector<std::string_view> ids = Fields(line);
  unsigned long uid = 0;
  // Fewer than two ids, or a second one that is not decimal, gives nothing.
  if (ids.size() < 2 || !Decimal(ids[1], uid)) return std::nullopt;
  return uid;
}

}  // namespace sockettable
