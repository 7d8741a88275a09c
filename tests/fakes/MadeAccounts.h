// Accounts made for a test: in a mount namespace of the test process's own (root only), copies
// of /etc/passwd and /etc/group with these accounts added are mounted over the real ones, so
// that every look-up of the process and its children sees them and nothing outside changes.
// A seller process then runs as one of them (fork, setgroups, setgid, setuid), and a second
// user as another, a member of the seller's group where a case needs one.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/TempDir.h"

struct MadeAccount {
  const char* name;
  uid_t uid;
  gid_t gid;
};

// A seller whose group is private: named as the seller, no member, nobody else's primary.
inline constexpr MadeAccount kPrivateSeller{"twseller", 47101, 47101};
// A seller whose own group lists the other user as a member.
inline constexpr MadeAccount kSharedSeller{"twshared", 47102, 47102};
// The second user: a member of kSharedSeller's group.
inline constexpr MadeAccount kOtherUser{"twother", 47103, 47103};
// A seller whose group is another account's primary group too.
inline constexpr MadeAccount kAliasedSeller{"twaliased", 47104, 47104};
// A seller whose group number has a second line in the group file, listing the other user.
inline constexpr MadeAccount kTwinnedSeller{"twtwinned", 47107, 47107};
// A group not named as any user, listing kPrivateSeller.
inline constexpr gid_t kStaffGroup = 47106;

// Makes the accounts (once per process); "" when they are there, else why not (the test skips).
std::string MakeAccounts();

// A process of the account, with its primary group and `groups` besides, in `folder` as its
// working folder and home ($HOME; $XDG_CONFIG_HOME unset). It runs one step each time Next is
// called and gives the step's text; its standard error is kept for Log. Ended with the object.
class AccountProcess {
 public:
  AccountProcess(const MadeAccount& account, std::vector<gid_t> groups,
                 const std::filesystem::path& folder,
                 std::vector<std::function<std::string()>> steps);
  ~AccountProcess();
  AccountProcess(const AccountProcess&) = delete;
  AccountProcess& operator=(const AccountProcess&) = delete;

  // The next step's text; "(ended)" when the process is gone.
  std::string Next();
  // What the process wrote on standard error so far.
  std::string Log() const;

 private:
  pid_t child_ = -1;
  int commands_ = -1, results_ = -1, log_ = -1;
};

// One step as the account: its text.
std::string AsAccount(const MadeAccount& account, std::vector<gid_t> groups,
                      const std::filesystem::path& folder,
                      const std::function<std::string()>& step);

// Gives what stands at the path (a link itself, not what it names) to the owner and group.
void SetOwner(const std::filesystem::path& path, uid_t uid, gid_t gid);

// A folder (made with those above it) given to the account, with the mode.
void MakeFolderOf(const std::filesystem::path& path, const MadeAccount& account, mode_t mode);

// A test with the made accounts (skipped where they cannot be made) and a folder of root's
// (0755) that they can pass through.
class MadeAccountsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = MakeAccounts(); !missing.empty()) GTEST_SKIP() << missing;
    std::filesystem::permissions(base_.Path(), std::filesystem::perms(0755));
  }
  // The account's folder in it, with the mode.
  std::filesystem::path FolderOf(const MadeAccount& account, mode_t mode) {
    const std::filesystem::path folder = base_.Path() / account.name;
    MakeFolderOf(folder, account, mode);
    return folder;
  }

  TempDir base_;
};
