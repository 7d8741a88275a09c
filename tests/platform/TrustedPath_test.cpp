// The trusted-path rule: when a group is the user's alone, the judgement of a status as a table
// (owner the user, another user or root; the user's private or a shared group; mode bits; a
// link), and the walk to a folder from "/" as the seller (links followed only where the user
// put them, a folder others can write refused, the last name never a link).
#include "platform/TrustedPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fakes/MadeAccounts.h"
#include "tests/fakes/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Fault = trustedpath::Judgement::Fault;

using TrustedPathTest = MadeAccountsTest;

// One GroupIsPrivate question: does the account's uid own the group with this number alone?
struct GroupCase {
  const char* name;
  MadeAccount user;
  gid_t group;
  bool isPrivate;
};

// Only a primary group with no member listed and no second account sharing it counts as private.
// The twinned case shows that every group line carrying the number is considered, not just the
// first one found.
TEST_F(TrustedPathTest, AGroupIsTheUsersAloneOnlyWhenItIsTheirPrivateGroup) {
  const GroupCase cases[] = {
      {"the user's primary group, named as the user, no member", kPrivateSeller, kPrivateSeller.gid,
       true},
      {"the user's group listing another member", kSharedSeller, kSharedSeller.gid, false},
      {"the user's group that is another account's primary group", kAliasedSeller,
       kAliasedSeller.gid, false},
      {"a group the user is listed in, not the primary one", kPrivateSeller, kStaffGroup, false},
      {"another user's private group", kOtherUser, kPrivateSeller.gid, false},
      {"root's group, for a user", kPrivateSeller, 0, false},
      {"the user's group whose number a second group line gives another member", kTwinnedSeller,
       kTwinnedSeller.gid, false},
  };
  for (const GroupCase& c : cases) {
    EXPECT_EQ(trustedpath::GroupIsPrivate(c.group, c.user.uid), c.isPrivate) << c.name;
  }
}

// Who SetOwner makes the path's owner: the seller's uid, uid 0, or kOtherUser's uid.
enum class Owner { Self, Other, Root };
enum class Kind { File, Folder, Link };

// One path to judge. owners says whether root may own it, fault is the expected judgement, and
// mend is text the refusal must contain after its command marker.
struct JudgeCase {
  const char* name;
  Owner owner;
  MadeAccount seller;
  gid_t group;  // 0: the seller's own group
  mode_t mode;
  Kind kind;
  trustedpath::Owners owners;
  Fault fault;
  const char* mend;  // a piece of the command that mends it
};

// With Owners::UserOrRoot, root's folders pass, even sticky 1777 ones; with Owners::User, root's
// file is NotOwn. A group write bit passes only when the group is the seller's private one. A
// world write bit, or the sticky 1777 bit on the seller's own folder, is OthersCanWrite. Links get
// the Link fault for both owners tried.
TEST_F(TrustedPathTest, TheJudgementOfOwnerGroupModeAndLink) {
  using trustedpath::Owners;
  const JudgeCase cases[] = {
      {"own file 0600", Owner::Self, kPrivateSeller, 0, 0600, Kind::File, Owners::User, Fault::None,
       ""},
      {"own file 0664, private group", Owner::Self, kPrivateSeller, 0, 0664, Kind::File,
       Owners::User, Fault::None, ""},
      {"own folder 0775, private group", Owner::Self, kPrivateSeller, 0, 0775, Kind::Folder,
       Owners::User, Fault::None, ""},
      {"own file 0620, group with a member", Owner::Self, kSharedSeller, 0, 0620, Kind::File,
       Owners::User, Fault::OthersCanWrite, "chmod go-w"},
      {"own folder 0775, group with a member", Owner::Self, kSharedSeller, 0, 0775, Kind::Folder,
       Owners::UserOrRoot, Fault::OthersCanWrite, "chmod go-w"},
      {"own file 0640, group with a member (read only)", Owner::Self, kSharedSeller, 0, 0640,
       Kind::File, Owners::User, Fault::None, ""},
      {"own file 0660, group another's primary", Owner::Self, kAliasedSeller, 0, 0660, Kind::File,
       Owners::User, Fault::OthersCanWrite, "chmod go-w"},
      {"own file 0660, a group not the user's primary", Owner::Self, kPrivateSeller, kStaffGroup,
       0660, Kind::File, Owners::User, Fault::OthersCanWrite, "chmod go-w"},
      {"own file 0666, private group", Owner::Self, kPrivateSeller, 0, 0666, Kind::File,
       Owners::User, Fault::OthersCanWrite, "chmod go-w"},
      {"own folder 1777", Owner::Self, kPrivateSeller, 0, 01777, Kind::Folder, Owners::User,
       Fault::OthersCanWrite, "chmod go-w"},
      {"own folder 0777 above", Owner::Self, kPrivateSeller, 0, 0777, Kind::Folder,
       Owners::UserOrRoot, Fault::OthersCanWrite, "chmod go-w"},
      {"another's file 0600", Owner::Other, kSharedSeller, 0, 0600, Kind::File, Owners::User,
       Fault::NotOwn, "sudo chown twshared"},
      {"another's folder 0755 above", Owner::Other, kPrivateSeller, 0, 0755, Kind::Folder,
       Owners::UserOrRoot, Fault::NotOwn, "sudo chown twseller"},
      {"root's file 0644", Owner::Root, kPrivateSeller, 0, 0644, Kind::File, Owners::User,
       Fault::NotOwn, "chmod 600"},
      {"root's folder 0755 above", Owner::Root, kPrivateSeller, 0, 0755, Kind::Folder,
       Owners::UserOrRoot, Fault::None, ""},
      {"root's folder 1777 above", Owner::Root, kSharedSeller, 0, 01777, Kind::Folder,
       Owners::UserOrRoot, Fault::None, ""},
      {"root's folder 0775 above, the seller's shared group", Owner::Root, kSharedSeller, 0, 0775,
       Kind::Folder, Owners::UserOrRoot, Fault::OthersCanWrite, "chmod go-w"},
      {"root's folder 0775 above, the seller's private group", Owner::Root, kPrivateSeller, 0, 0775,
       Kind::Folder, Owners::UserOrRoot, Fault::None, ""},
      {"own link", Owner::Self, kPrivateSeller, 0, 0, Kind::Link, Owners::User, Fault::Link,
       "rm '"},
      {"another's link", Owner::Other, kPrivateSeller, 0, 0, Kind::Link, Owners::UserOrRoot,
       Fault::Link, "rm '"},
  };
  // Numbers the cases so that each one judges a fresh path inside base_.
  int n = 0;
  for (const JudgeCase& c : cases) {
    const fs::path path = base_.Path() / ("case" + std::to_string(n++));
    if (c.kind == Kind::File) std::ofstream(path) << "x";
    if (c.kind == Kind::Folder) fs::create_directory(path);
    // Each link points at base_, an existing folder, so any wrong result would come from judging
    // the target instead of the link.
    if (c.kind == Kind::Link) fs::create_symlink(base_.Path(), path);
    const uid_t uid = c.owner == Owner::Self   ? c.seller.uid
                      : c.owner == Owner::Root ? 0
                                               : kOtherUser.uid;
    SetOwner(path, uid, c.group ? c.group : c.seller.gid);
    // chmod follows links and would change base_ itself, so links keep whatever mode they have.
    if (c.kind != Kind::Link) {
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    struct stat status;
    // lstat, so a link is judged as the link itself and not as its target.
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    const trustedpath::Judgement judgement = trustedpath::Judge(status, c.seller.uid, c.owners);
    EXPECT_EQ(judgement.fault, c.fault) << c.name << ": " << judgement.why;
    // Only refusals have text to check.
    if (c.fault == Fault::None) continue;
    // The refusal is given mode 0600; the root-owned file case expects its mend to contain chmod
    // 600.
    const std::string refusal = trustedpath::RefusalForSeller(path, judgement, 0600, c.seller.uid);
    // The path must appear inside the “ ” quotes, and the mend is searched for only after the 请执行：
    // marker, so the same words earlier in the explanation do not count.
    EXPECT_NE(refusal.find("“" + path.string() + "”"), std::string::npos)
        << c.name << ": " << refusal;
    EXPECT_NE(refusal.find(c.mend, refusal.find("请执行：")), std::string::npos)
        << c.name << ": " << refusal;
    // A write refusal must show the mode as ModeText writes it, and an ownership refusal must name
    // the owner's uid.
    if (c.fault == Fault::OthersCanWrite) {
      EXPECT_NE(refusal.find(trustedpath::ModeText(c.mode)), std::string::npos) << refusal;
    }
    if (c.fault == Fault::NotOwn) {
      EXPECT_NE(refusal.find("uid " + std::to_string(uid)), std::string::npos) << refusal;
    }
  }
}

// What the walk gave, as one line.
std::string Walked(const std::string& path, uid_t user, bool make) {
  // A walk ends in one of three ways: reached, refused with the path that was judged, or failed
  // with the path and an errno. Walked writes each one in a different form.
  trustedpath::Reached reached = trustedpath::ReachFolder(path, user, make);
  if (reached.Ok()) {
    const std::string text =
        "reached " + reached.path + " " + trustedpath::ModeText(reached.status.st_mode) +
        (reached.status.st_uid == user ? " own" : " not own") + (reached.made ? " made" : "");
    // A reached walk returns an open descriptor, and closing it here keeps the cases from leaking
    // descriptors.
    close(reached.fd);
    return text;
  }
  if (!reached.refused.empty()) return "refused " + reached.refused + ": " + reached.judgement.why;
  // strerror turns the errno into the text that the cases match, for example "Not a directory".
  return "failed " + reached.failed + ": " + std::strerror(reached.error);
}

// Each case builds a scene in a seller's home, walks to a path as that seller, and compares the
// start of the walk's line.
TEST_F(TrustedPathTest, TheWalkToAFolderAsTheSeller) {
  struct WalkCase {
    const char* name;
    MadeAccount seller;
    // Sets the scene in the seller's home as root; gives the path to walk.
    std::function<std::string(const fs::path& home)> scene;
    bool make;
    std::string expected;  // the start of the walk's line; "@" stands for the home
  };
  // Used as folder(path, account, mode); the cases rely on it to set the owner and mode that the
  // walk judges.
  const auto folder = MakeFolderOf;
  const WalkCase cases[] = {
      {"a missing folder is made, 0700", kSharedSeller,
       [&](const fs::path& home) {
         folder(home / ".config", kSharedSeller, 0700);
         return (home / ".config/tidewell").string();
       },
       true, "reached @/.config/tidewell 0700 own made"},
      {"a missing folder is not made when not asked", kSharedSeller,
       [&](const fs::path& home) { return (home / ".config/tidewell").string(); }, false,
       "failed @/.config: "},
      {"a folder above that the group can write, a member in it", kSharedSeller,
       [&](const fs::path& home) {
         // The seller's shared group can write .config, so the walk refuses there, before it makes
         // tidewell.
         folder(home / ".config", kSharedSeller, 0775);
         return (home / ".config/tidewell").string();
       },
       true, "refused @/.config: has mode 0775"},
      {"a folder above that the private group can write", kPrivateSeller,
       [&](const fs::path& home) {
         // The same mode passes here because the group is the seller's private one, so tidewell is
         // made with mode 0700.
         folder(home / ".config", kPrivateSeller, 0775);
         return (home / ".config/tidewell").string();
       },
       true, "reached @/.config/tidewell 0700 own made"},
      {"a folder above of another owner", kSharedSeller,
       [&](const fs::path& home) {
         // The refusal names the other account's uid and name, as the expected line shows.
         folder(home / ".config", kOtherUser, 0755);
         return (home / ".config/tidewell").string();
       },
       true, "refused @/.config: is owned by uid 47103 (twother)"},
      {"a link at the last name", kSharedSeller,
       [&](const fs::path& home) {
         folder(home / ".config", kSharedSeller, 0700);
         folder(home / "elsewhere", kSharedSeller, 0700);
         // The link is owned by the seller and points at the seller's own folder, yet it is
         // refused because it is the last name.
         fs::create_symlink(home / "elsewhere", home / ".config/tidewell");
         SetOwner(home / ".config/tidewell", kSharedSeller.uid, kSharedSeller.gid);
         return (home / ".config/tidewell").string();
       },
       true, "refused @/.config/tidewell: is a link"},
      {"the user's link above is followed, relative", kSharedSeller,
       [&](const fs::path& home) {
         folder(home / "dotfiles/config/tidewell", kSharedSeller, 0700);
         // The relative target is resolved from the link's own folder, which is home, and the
         // reached line gives the resolved path instead of .config.
         fs::create_symlink("dotfiles/config", home / ".config");
         SetOwner(home / ".config", kSharedSeller.uid, kSharedSeller.gid);
         return (home / ".config/tidewell").string();
       },
       false, "reached @/dotfiles/config/tidewell 0700 own"},
      {"another's link in a sticky folder that everyone can write is not followed",
       kSharedSeller,
       [&](const fs::path& home) {
         folder(home / "mine/tidewell", kSharedSeller, 0700);
         fs::create_directory(home / "tmp");
         // The tmp folder is sticky and everyone can write it, and the link in it belongs to
         // another account, so the walk refuses at the link and does not follow it.
         chmod((home / "tmp").c_str(), 01777);
         fs::create_symlink(home / "mine", home / "tmp/config");
         SetOwner(home / "tmp/config", kOtherUser.uid, kOtherUser.gid);
         return (home / "tmp/config/tidewell").string();
       },
       false, "refused @/tmp/config: is a link of uid 47103 (twother)"},
      {"a followed link's target is judged on its way", kSharedSeller,
       [&](const fs::path& home) {
         folder(home / "open/config", kSharedSeller, 0700);
         // The refusal comes at open, on the way to the link's target, not at the .config link
         // itself.
         chmod((home / "open").c_str(), 0770);
         fs::create_symlink(home / "open/config", home / ".config");
         return (home / ".config/tidewell").string();
       },
       true, "refused @/open: has mode 0770"},
      {"a name that goes up again", kSharedSeller,
       [&](const fs::path& home) {
         folder(home / "a", kSharedSeller, 0700);
         folder(home / ".config", kSharedSeller, 0700);
         // The ".." goes back up to home, and the reached line shows the plain @/.config path.
         return (home / "a/../.config").string();
       },
       false, "reached @/.config 0700 own"},
      {"a file where a folder should be", kSharedSeller,
       [&](const fs::path& home) {
         // The walk fails with ENOTDIR at the file instead of refusing it, and it does not make
         // tidewell.
         std::ofstream(home / ".config") << "x";
         SetOwner(home / ".config", kSharedSeller.uid, kSharedSeller.gid);
         return (home / ".config/tidewell").string();
       },
       true, "failed @/.config: Not a directory"},
      {"an own last folder others can write is reached for its closing", kSharedSeller,
       [&](const fs::path& home) {
         folder(home / ".config/tidewell", kSharedSeller, 0700);
         // The mode of the seller's own last folder does not stop the walk; the line reports 0777
         // so the caller sees it.
         chmod((home / ".config/tidewell").c_str(), 0777);
         return (home / ".config/tidewell").string();
       },
       false, "reached @/.config/tidewell 0777 own"},
  };
  int n = 0;
  for (const WalkCase& c : cases) {
    // A fresh base for each case, so no scene sees what an earlier case left behind.
    const fs::path base = base_.Path() / ("walk" + std::to_string(n++));
    fs::create_directory(base);
    // Mode 0755 keeps the folder above the home from being writable by others, so only the scene
    // decides the outcome.
    chmod(base.c_str(), 0755);
    const fs::path home = base / c.seller.name;
    folder(home, c.seller, 0700);
    const std::string path = c.scene(home);
    const MadeAccount seller = c.seller;
    const bool make = c.make;
    // The scene ran as root; AsAccount runs the walk itself as the seller, in the seller's home.
    const std::string walked =
        AsAccount(seller, {}, home, [&] { return Walked(path, seller.uid, make); });
    std::string expected = c.expected;
    // Every expected line holds one "@"; without it, find would give npos and replace would throw.
    expected.replace(expected.find('@'), 1, home.string());
    // Only the start of the line is compared, because failures and refusals end with errno text or
    // the judgement's explanation.
    EXPECT_EQ(walked.substr(0, expected.size()), expected) << c.name << "\n" << walked;
  }
}

}  // namespace
