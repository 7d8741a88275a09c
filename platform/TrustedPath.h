// The one rule for every file and folder whose content the program or the IM helper trusts: it
// is the user's own (root's will do for the folders above the user's home), it was reached
// without following a link, and nobody else can write it. A group's write bit is harmless only
// where that group is the user's own private group: the user's primary group, named as the
// user, with no member listed and no other account having it as its primary group. Header-only
// (POSIX calls only), shared by the program's layers and the IM helper's native part.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace trustedpath {

// True when only the user can be in the group: the user's primary group, named as the user,
// listing no member and being no other account's primary group.
inline bool GroupIsPrivate(gid_t group, uid_t user) {
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  if (found->pw_gid != group) return false;
  const std::string name = found->pw_name;
  struct group groupEntry {}, *groupFound = nullptr;
  char groupBuffer[16384];
  if (getgrgid_r(group, &groupEntry, groupBuffer, sizeof groupBuffer, &groupFound) != 0 || !groupFound)
    return false;
  if (name != groupFound->gr_name) return false;
  for (char** member = groupFound->gr_mem; member && *member; ++member) {
    if (name != *member) return false;
  }
  // No other account may have it as its primary group; setpwent/getpwent is not thread-safe,
  // so the password file is read directly (what getpwent would read for local accounts).
  FILE* accounts = std::fopen("/etc/passwd", "re");
  if (!accounts) return false;
  bool alone = true;
  passwd other{}, *next = nullptr;
  char otherBuffer[4096];
  while (fgetpwent_r(accounts, &other, otherBuffer, sizeof otherBuffer, &next) == 0 && next) {
    if (next->pw_gid == group && next->pw_uid != user) {
      alone = false;
      break;
    }
  }
  std::fclose(accounts);
  return alone;
}

// Who may own a trusted thing: the user alone, or (for folders above the user's home) root too.
enum class Owners { User, UserOrRoot };

// What is wrong with a trusted thing, judged from its status as reached without following a
// link; `Sound()` when nothing is.
struct Judgement {
  enum class Fault { None, Link, NotOwn, OthersCanWrite } fault = Fault::None;
  std::string why;  // "owned by uid 1001 (bob)", "mode 0775, and group staff has other members"
  bool Sound() const { return fault == Fault::None; }
};

inline std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

inline std::string UserText(uid_t uid) {
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  std::string text = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    text += std::string(" (") + found->pw_name + ")";
  return text;
}

inline std::string GroupText(gid_t gid) {
  struct group entry {}, *found = nullptr;
  char buffer[16384];
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return "gid " + std::to_string(gid);
}

// Judges a status taken with lstat/fstatat(AT_SYMLINK_NOFOLLOW) or fstat on a descriptor opened
// with O_NOFOLLOW. A folder writable by others but sticky (as /tmp) is sound above the user's
// home: there only an entry's owner may move or remove it.
inline Judgement Judge(const struct stat& status, uid_t user, Owners owners = Owners::User) {
  Judgement judgement;
  if (S_ISLNK(status.st_mode)) {
    judgement.fault = Judgement::Fault::Link;
    judgement.why = "is a link";
    return judgement;
  }
  const bool rootMay = owners == Owners::UserOrRoot;
  if (status.st_uid != user && !(rootMay && status.st_uid == 0)) {
    judgement.fault = Judgement::Fault::NotOwn;
    judgement.why = "is owned by " + UserText(status.st_uid);
    return judgement;
  }
  if (rootMay && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX)) return judgement;
  if (status.st_mode & S_IWOTH) {
    judgement.fault = Judgement::Fault::OthersCanWrite;
    judgement.why = "has mode " + ModeText(status.st_mode) + ", which lets every user write it";
  } else if ((status.st_mode & S_IWGRP) && !GroupIsPrivate(status.st_gid, user)) {
    judgement.fault = Judgement::Fault::OthersCanWrite;
    judgement.why = "has mode " + ModeText(status.st_mode) + ", which lets group " +
                    GroupText(status.st_gid) + " write it, and that group is not this user's alone";
  }
  return judgement;
}

// The shell command that mends a thing the judgement found at the path (the mode it needs is
// `closedMode`: 0700 for a folder, 0600 for a file).
inline std::string Mend(const std::string& path, const Judgement& judgement, mode_t closedMode,
                        uid_t user) {
  const std::string quoted = "'" + path + "'";
  switch (judgement.fault) {
    case Judgement::Fault::None: return {};
    case Judgement::Fault::Link: return "rm " + quoted + " (a link; the program makes what it needs)";
    case Judgement::Fault::NotOwn: {
      passwd entry{}, *found = nullptr;
      char buffer[4096];
      std::string name = getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found
                             ? found->pw_name : std::to_string(user);
      return "sudo chown " + name + " " + quoted + " && chmod " +
             ModeText(closedMode).substr(1) + " " + quoted;
    }
    case Judgement::Fault::OthersCanWrite: return "chmod go-w " + quoted;
  }
  return {};
}

// One line that names the path, what is wrong and the command that mends it.
inline std::string Refusal(const std::string& path, const Judgement& judgement, mode_t closedMode,
                           uid_t user) {
  return path + " " + judgement.why + "; nothing in it is trusted until it is this user's alone (" +
         Mend(path, judgement, closedMode, user) + ")";
}

// One line for a thing that is not of the kind it must be (a file where a folder must be, say):
// it names the path, what stands there and the command that moves it out of the way.
inline std::string WrongKindRefusal(const std::string& path, const struct stat& status,
                                    const std::string& kind) {
  const char* what = S_ISDIR(status.st_mode)   ? "a folder"
                     : S_ISREG(status.st_mode) ? "a file"
                     : S_ISLNK(status.st_mode) ? "a link"
                                               : "neither a file nor a folder";
  const std::string quoted = "'" + path + "'";
  return path + " is " + what + " owned by " + UserText(status.st_uid) + ", not " + kind +
         "; nothing there is trusted until it is (mv " + quoted + " '" + path + ".aside')";
}

}  // namespace trustedpath
