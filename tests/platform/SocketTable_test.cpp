/*
 * Tests the sockettable parser and its judges on hand-written lines in the kernel's tcp and tcp6
 * table layout. Tables puts each line's owner in place of its UID placeholder, sorts the lines
 * into an IPv4 or an IPv6 text by address width, and parses both into one entry list. ReachedUser
 * cases ask whether a connection from kFrom to kTo can only have been taken by the user; OwnerOf
 * cases ask who holds the connecting end. The last two tests cover skipped malformed lines and
 * reading the effective uid from a status text.
 */
#include "platform/SocketTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
using sockettable::Ipv4;

// Two distinct owner ids that Tables writes into the lines: the user being judged and some other
// account.
constexpr unsigned long kUser = 1000, kOther = 65534;
// The connection judged: from 127.0.0.1:45152 (0xB060) to 127.0.0.1:48253 (0xBC7D).
const sockettable::Endpoint kFrom = Ipv4(0x7F000001, 0xB060), kTo = Ipv4(0x7F000001, 0xBC7D);

// Lines as this machine's kernel writes them ("UID" stands for the owner's id).
const char kHeader6[] =
    "  sl  local_address                         remote_address                        st tx_queue "
    "rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
// The IPv4 table's header is narrower, because its addresses have 8 hex digits instead of 32.
const char kHeader4[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
const char kMappedAny[] =
    "   0: 0000000000000000FFFF000000000000:BC7D 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000   UID        0 45788 1 00000000a7999550 100 0 0 10 0\n";
const char kMappedLoopback[] =
    "   3: 0000000000000000FFFF00000100007F:BC7D 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000   UID        0 45789 1 000000007755a63d 100 0 0 10 0\n";
// IPV6_V6ONLY set, and not: the tables write both alike.
const char kV6OnlyAny[] =
    "   2: 00000000000000000000000000000000:BC7D 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000   UID        0 45790 1 00000000a2f3ccb8 100 0 0 10 0\n";
// Apart from its slot number and inode, this line is the same as kV6OnlyAny, so a table alone
// cannot tell a dual-stack any listener from a v6-only one.
const char kDualStackAny[] =
    "   1: 00000000000000000000000000000000:BC7D 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000   UID        0 45791 1 00000000efe7e91c 100 0 0 10 0\n";
// A listener on ::1, which does not take connections to 127.0.0.1.
const char kV6Loopback[] =
    "   5: 00000000000000000000000001000000:BC7D 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000   UID        0 45792 1 00000000efe7e91d 100 0 0 10 0\n";
// The accepted end of the connection on a mapped listener, accepted and not yet.
const char kAccepted6[] =
    "   4: 0000000000000000FFFF00000100007F:BC7D 0000000000000000FFFF00000100007F:B060 01 "
    "00000000:00000000 00:00000000 00000000   UID        0 57632 1 00000000914ae4d2 20 0 0 10 -1\n";
// Established like kAccepted6 but with inode 0: the connection sits in the listener's queue and no
// socket owns it yet.
const char kQueued6[] =
    "   4: 0000000000000000FFFF00000100007F:BC7D 0000000000000000FFFF00000100007F:B060 01 "
    "00000000:00000000 00:00000000 00000000   UID        0 0 1 00000000914ae4d2 20 0 0 10 -1\n";
const char kLoopback4[] =
    "   1: 0100007F:BC7D 00000000:0000 0A 00000000:00000000 00:00000000 00000000   UID        0 "
    "57634 1 00000000f7874673 100 0 0 10 0\n";
const char kAny4[] =
    "   0: 00000000:BC7D 00000000:0000 0A 00000000:00000000 00:00000000 00000000   UID        0 "
    "4156 1 0000000067cbbd80 100 0 0 10 0\n";
const char kOtherLoopback4[] =
    "   6: 0200007F:BC7D 00000000:0000 0A 00000000:00000000 00:00000000 00000000   UID        0 "
    "57635 1 00000000f7874674 100 0 0 10 0\n";
const char kAccepted4[] =
    "   2: 0100007F:BC7D 0100007F:B060 01 00000000:00000000 00:00000000 00000000   UID        0 "
    "57631 2 0000000071df4755 20 0 0 10 -1\n";
// The connecting end itself, and the same once closed (no owner any more).
const char kConnecting4[] =
    "   3: 0100007F:B060 0100007F:BC7D 01 00000000:00000000 00:00000000 00000000   UID        0 "
    "57630 2 0000000071df4756 20 0 0 10 -1\n";
// The connecting end opened as an IPv6 socket to the mapped form of 127.0.0.1.
const char kConnecting6[] =
    "   7: 0000000000000000FFFF00000100007F:B060 0000000000000000FFFF00000100007F:BC7D 01 "
    "00000000:00000000 00:00000000 00000000   UID        0 57633 1 00000000914ae4d3 20 0 0 10 -1\n";
// State 06 with uid and inode written as 0 and no UID placeholder, so Tables leaves the line as it
// stands.
const char kClosed4[] =
    "   3: 0100007F:B060 0100007F:BC7D 06 00000000:00000000 03:00001770 00000000     0        0 "
    "0 3 0000000000000000\n";

// A table line with its UID placeholder, and the uid to write in its place.
struct Line {
  const char* text;
  unsigned long uid;
};

// Builds one entry list from lines of both families, parsing the IPv4 table first and the IPv6
// table after it.
std::vector<sockettable::Entry> Tables(const std::vector<Line>& lines) {
  std::string tcp = kHeader4, tcp6 = kHeader6;
  for (const Line& line : lines) {
    std::string text = line.text;
    // Lines without the placeholder, such as kClosed4, keep the uid already written in them.
    if (size_t at = text.find("UID"); at != std::string::npos) {
      text.replace(at, 3, std::to_string(line.uid));
    }
    // An IPv6 line's addresses have 32 digits.
    size_t address = text.find(": ") + 2;
    (text.find(':', address) - address == 32 ? tcp6 : tcp) += text;
  }
  // Each text starts with its own header, so both are parsed as whole tables in their own family's
  // layout.
  std::vector<sockettable::Entry> entries = sockettable::Parse(tcp);
  std::vector<sockettable::Entry> more = sockettable::Parse(tcp6);
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

struct ReachCase {
  const char* name;
  std::vector<Line> lines;  // besides the connecting end, the user's
  bool reached;
};

class ReachedUser : public testing::TestWithParam<ReachCase> {};

// Every case also gets the user's own connecting end, so that socket is always present and must
// never count as the one that took the connection.
TEST_P(ReachedUser, OnlyASureTakerOfTheUsersAndNoOtherPossibleOne) {
  std::vector<Line> lines = GetParam().lines;
  lines.push_back({kConnecting4, kUser});
  EXPECT_EQ(sockettable::ReachedUser(Tables(lines), kFrom, kTo, kUser), GetParam().reached);
}

// Cases worth noting: a user's any-listener alone is false because another account's v6-only or
// dual-stack listener could have taken the connection; it becomes true once the user's accepted
// end is in the table; and a queued end with inode 0 does not make another account's mapped
// listener harmless. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Listeners, ReachedUser,
    testing::Values(
        ReachCase{"TheUsersLoopbackListener", {{kLoopback4, kUser}}, true},
        ReachCase{"TheUsersIpv4AnyListener", {{kAny4, kUser}}, true},
        ReachCase{"TheUsersMappedAnyListener", {{kMappedAny, kUser}}, true},
        ReachCase{"TheUsersMappedLoopbackListener", {{kMappedLoopback, kUser}}, true},
        ReachCase{"AnothersMappedAnyListener", {{kMappedAny, kOther}}, false},
        ReachCase{"AnothersMappedAnyListenerBesideTheUsersV6OnlyAny",
                  {{kV6OnlyAny, kUser}, {kMappedAny, kOther}},
                  false},
        ReachCase{"AnothersMappedLoopbackListener", {{kMappedLoopback, kOther}}, false},
        ReachCase{"AnothersMappedLoopbackListenerNotYetAccepted",
                  {{kMappedLoopback, kOther}, {kQueued6, kOther}},
                  false},
        ReachCase{"TheUsersV6OnlyAnyAloneProvesNothing", {{kV6OnlyAny, kUser}}, false},
        ReachCase{"TheUsersDualStackAnyAloneProvesNothing", {{kDualStackAny, kUser}}, false},
        ReachCase{"AnothersV6OnlyAnyBesideTheUsersLoopbackListener",
                  {{kLoopback4, kUser}, {kV6OnlyAny, kOther}},
                  false},
        ReachCase{"AnothersDualStackAnyBesideTheUsersLoopbackListener",
                  {{kLoopback4, kUser}, {kDualStackAny, kOther}},
                  false},
        ReachCase{"TheUsersDualStackAnyWithItsAcceptedEnd",
                  {{kDualStackAny, kUser}, {kAccepted6, kUser}},
                  true},
        ReachCase{"AnothersAcceptedEnd", {{kLoopback4, kUser}, {kAccepted4, kOther}}, false},
        ReachCase{"TheUsersAcceptedEndAfterItsListenerWent", {{kAccepted4, kUser}}, true},
        ReachCase{"AnothersListenersOnOtherAddressesTakeNothingOfIt",
                  {{kLoopback4, kUser}, {kV6Loopback, kOther}, {kOtherLoopback4, kOther}},
                  true},
        ReachCase{"NoListener", {}, false}),
    [](const testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

// The expected owner of the connecting end; nullopt when the table should yield none.
struct OwnerCase {
  const char* name;
  std::vector<Line> lines;
  std::optional<unsigned long> owner;
};

class FarEndOwner : public testing::TestWithParam<OwnerCase> {};

// The helper's side: who holds the far end of a connection it accepted on kTo.
TEST_P(FarEndOwner, IsTheOwnerOfTheConnectingSocket) {
  // OwnerOf looks for the end whose local address is kFrom and remote is kTo, which is the reverse
  // of the accepted end's addresses.
  EXPECT_EQ(sockettable::OwnerOf(Tables(GetParam().lines), kFrom, kTo), GetParam().owner);
}

// In the closed-socket case, the state-06 line matches the addresses but carries uid 0 and inode
// 0, and the expected result is nullopt rather than 0.
INSTANTIATE_TEST_SUITE_P(
    Ends, FarEndOwner,
    testing::Values(OwnerCase{"AnIpv4Socket",
                              {{kLoopback4, kUser}, {kAccepted4, kUser}, {kConnecting4, kOther}},
                              kOther},
                    OwnerCase{"AnIpv6SocketToTheMappedAddress",
                              {{kLoopback4, kUser}, {kAccepted4, kUser}, {kConnecting6, kUser}},
                              kUser},
                    OwnerCase{"ASocketAlreadyClosed",
                              {{kLoopback4, kUser}, {kAccepted4, kUser}, {kClosed4, 0}},
                              std::nullopt}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

// The three lines break one field each: no colon between address and port, a non-hex G in the
// address, and an x where the uid goes. The header does not produce an entry either.
TEST(SocketTable, LinesThatDoNotParseAreSkipped) {
  std::string table =
      std::string(kHeader4) + "   1: 0100007F BC7D 00000000:0000 0A\n" +
      "   2: 0100007G:BC7D 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 1 1\n" +
      "   3: 0100007F:BC7D 00000000:0000 0A 00000000:00000000 00:00000000 00000000 x 0 1 1\n";
  EXPECT_TRUE(sockettable::Parse(table).empty());
}

TEST(SocketTable, TheEffectiveUidComesFromTheStatusUidLine) {
  // The Uid line lists the real, effective, saved and filesystem ids, so the second field is
  // taken: 1000 1001 1002 1003 gives 1001.
  EXPECT_EQ(sockettable::EffectiveUid("Name:\tcat\nUmask:\t0022\nState:\tR (running)\nTgid:\t7\n"
                                      "Uid:\t1000\t1001\t1002\t1003\nGid:\t0\t0\t0\t0\n"),
            std::optional<unsigned long>(1001));
  EXPECT_EQ(sockettable::EffectiveUid("Uid:\t0\t0\t0\t0\n"), std::optional<unsigned long>(0));
  // With no Uid line, there is no uid to report.
  EXPECT_EQ(sockettable::EffectiveUid("Name:\tcat\nGid:\t0\t0\t0\t0\n"), std::nullopt);
  // A "Uid:" inside another line does not count as the Uid line, and a Uid line with a single
  // number has no effective field, so nothing is returned.
  EXPECT_EQ(sockettable::EffectiveUid("Name:\tUid:\nUid:\t5\n"), std::nullopt);
}
}  // namespace
