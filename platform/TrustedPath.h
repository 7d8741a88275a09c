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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace trustedpath {

// True when only the user can be in the group: the user's primary group, named as the user,
// listing no member (on any line of the group file with its number) and being no other
// account's primary group.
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
  // Every entry with the group's number counts, not only the first that getgrgid gives: a
  // second line with the same number makes each member it lists a member of this group too.
  FILE* groups = std::fopen("/etc/group", "re");
  if (!groups) return false;
  std::vector<char> lines(16384);
  struct group line {}, *read = nullptr;
  int error = 0;
  bool alone = true;
  while (alone &&
         (error = fgetgrent_r(groups, &line, lines.data(), lines.size(), &read)) != ENOENT) {
    if (error == ERANGE) {
      lines.resize(lines.size() * 2);  // the same line is read again
      continue;
    }
    if (error != 0 || !read) {
      alone = false;
      break;
    }
    if (read->gr_gid != group) continue;
    for (char** member = read->gr_mem; member && *member; ++member) {
      if (name != *member) alone = false;
    }
  }
  std::fclose(groups);
  for (char** member = groupFound->gr_mem; member && *member; ++member) {
    if (name != *member) alone = false;
  }
  if (!alone) return false;
  // No other account may have it as its primary group; setpwent/getpwent is not thread-safe,
  // so the password file is read directly (what getpwent would read for local accounts).
  FILE* accounts = std::fopen("/etc/passwd", "re");
  if (!accounts) return false;
  passwd other{}, *next = nullptr;
  std::vector<char> otherLines(4096);
  while (alone && (error = fgetpwent_r(accounts, &other, otherLines.data(), otherLines.size(),
                                       &next)) != ENOENT) {
    if (error == ERANGE) {
      otherLines.resize(otherLines.size() * 2);
      continue;
    }
    // A line that cannot be read might be such an account.
    if (error != 0 || !next || (next->pw_gid == group && next->pw_uid != user)) alone = false;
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
  // What the status said: the owner, the group and the mode bits.
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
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
  judgement.owner = status.st_uid;
  judgement.group = status.st_gid;
  judgement.mode = status.st_mode & 07777;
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

// The user's account name, or the uid where there is none.
inline std::string UserName(uid_t user) {
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(user);
}

// A path as one word of a shell command.
inline std::string Quoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The bare shell command that mends a thing the judgement found at the path (the mode it needs
// is `closedMode`: 0700 for a folder, 0600 for a file).
inline std::string MendCommand(const std::string& path, const Judgement& judgement,
                               mode_t closedMode, uid_t user) {
  const std::string quoted = Quoted(path);
  switch (judgement.fault) {
    case Judgement::Fault::None: return {};
    case Judgement::Fault::Link: return "rm " + quoted;
    case Judgement::Fault::NotOwn:
      // A folder that everyone may use (as /tmp) stays theirs: the user needs one of their own.
      if ((judgement.mode & S_ISVTX) && (judgement.mode & S_IWOTH)) {
        const std::string own = Quoted(path + "/" + UserName(user));
        return "mkdir -m 700 " + own + " && cd " + own;
      }
      return "sudo chown " + UserName(user) + " " + quoted + " && chmod " +
             ModeText(closedMode).substr(1) + " " + quoted;
    case Judgement::Fault::OthersCanWrite: return "chmod go-w " + quoted;
  }
  return {};
}

// The command for a log line: a link gets a word on why removing it loses nothing.
inline std::string Mend(const std::string& path, const Judgement& judgement, mode_t closedMode,
                        uid_t user) {
  const std::string command = MendCommand(path, judgement, closedMode, user);
  if (judgement.fault == Judgement::Fault::Link)
    return command + " (a link; the program makes what it needs)";
  return command;
}

// One line that names the path, what is wrong and the command that mends it.
inline std::string Refusal(const std::string& path, const Judgement& judgement, mode_t closedMode,
                           uid_t user) {
  return path + " " + judgement.why + "; nothing in it is trusted until it is this user's alone (" +
         Mend(path, judgement, closedMode, user) + ")";
}

// The same refusal as the seller reads it where the program cannot start.
inline std::string RefusalForSeller(const std::string& path, const Judgement& judgement,
                                    mode_t closedMode, uid_t user) {
  std::string what;
  switch (judgement.fault) {
    case Judgement::Fault::None: return {};
    case Judgement::Fault::Link: what = "是一个符号链接"; break;
    case Judgement::Fault::NotOwn:
      what = "的所有者是" + UserText(judgement.owner) + "，不是当前用户" + UserName(user);
      break;
    case Judgement::Fault::OthersCanWrite:
      what = "的权限是" + ModeText(judgement.mode) +
             ((judgement.mode & S_IWOTH) ? std::string("，所有用户都能写入")
                                         : "，组" + GroupText(judgement.group) +
                                               "里还有其他用户，他们都能写入");
      break;
  }
  return "“" + path + "”" + what + "。别的用户能改动的文件和文件夹，本程序一概不用。请执行：" +
         MendCommand(path, judgement, closedMode, user);
}

// What the seller reads where a thing of the user's own could not be closed to others (`error`
// is the errno of the failed chmod).
inline std::string NotClosedForSeller(const std::string& path, mode_t closedMode, int error) {
  return "“" + path + "”无法改为只有当前用户能用（" + std::strerror(error) + "）。请执行：chmod " +
         ModeText(closedMode).substr(1) + " " + Quoted(path);
}

// The log line of a thing of the user's own that was closed to others.
inline std::string ClosedText(const std::string& path, mode_t was, mode_t now) {
  return "closed " + path + " to other users: it had mode " + ModeText(was) + ", now " +
         ModeText(now);
}

// A folder reached from "/" one name at a time. Every folder passed must pass the rule (the
// user's or root's); a link is followed only where it stands in such a folder and is the
// user's or root's (a sticky folder lets anyone put one there), and its target is walked the
// same way; the last name may not be a link, nor another's folder.
struct Reached {
  int fd = -1;             // the folder, open read-only, when reached; the caller closes it
  std::string path;        // its path as walked (links replaced by their targets)
  struct stat status {};   // its status; the caller closes it when others may read or write it
  bool made = false;       // this walk made it
  std::string refused;     // the path that failed the rule, judged in `judgement`
  Judgement judgement;
  std::string failed;      // the path where a look-up or a folder's making failed, with errno
  int error = 0;           // ENOENT: a folder is missing (and was not to be made)
  bool Ok() const { return fd >= 0; }
};

inline Reached ReachFolder(const std::string& path, uid_t user, bool make) {
  Reached reached;
  if (path.empty() || path[0] != '/') {
    reached.failed = path;
    reached.error = EINVAL;
    return reached;
  }
  // The names still to walk, the next one last.
  std::vector<std::string> pending;
  const auto push = [&pending](const std::string& names) {
    std::vector<std::string> split;
    for (size_t at = 0; at <= names.size();) {
      size_t end = names.find('/', at);
      if (end == std::string::npos) end = names.size();
      std::string name = names.substr(at, end - at);
      if (!name.empty() && name != ".") split.push_back(std::move(name));
      at = end + 1;
    }
    pending.insert(pending.end(), split.rbegin(), split.rend());
  };
  // The folders open so far, "/" first, with their paths.
  std::vector<int> open;
  std::vector<std::string> paths;
  const auto closeAll = [&open, &paths] {
    for (int fd : open) ::close(fd);
    open.clear();
    paths.clear();
  };
  const auto fail = [&](const std::string& where) {
    reached.failed = where;
    reached.error = errno;
    closeAll();
    return reached;
  };
  const auto refuse = [&](const std::string& where, const Judgement& judgement) {
    reached.refused = where;
    reached.judgement = judgement;
    closeAll();
    return reached;
  };
  const auto atRoot = [&]() -> bool {
    closeAll();
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (root < 0 || fstat(root, &status) != 0) return false;
    open.push_back(root);
    paths.push_back("");
    reached.judgement = Judge(status, user, Owners::UserOrRoot);
    return true;
  };
  if (!atRoot()) return fail("/");
  if (!reached.judgement.Sound()) return refuse("/", reached.judgement);
  push(path);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    const bool last = pending.empty();
    if (name == "..") {
      if (open.size() > 1) {
        ::close(open.back());
        open.pop_back();
        paths.pop_back();
      }
      continue;
    }
    const int folder = open.back();
    const std::string at = paths.back() + "/" + name;
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !make) return fail(at);
      if (mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) return fail(at);
      reached.made = last;
      if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return fail(at);
    }
    if (S_ISLNK(status.st_mode)) {
      if (last) return refuse(at, Judge(status, user));
      // In a sticky folder that others can write (as /tmp), anyone may have put the link.
      if (status.st_uid != user && status.st_uid != 0) {
        Judgement judgement = Judge(status, user);
        judgement.why = "is a link of " + UserText(status.st_uid);
        return refuse(at, judgement);
      }
      char target[4096];
      const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target);
      if (length < 0 || ++links > 40) {
        if (length >= 0) errno = ELOOP;
        return fail(at);
      }
      const std::string to(target, static_cast<size_t>(length));
      push(to);
      if (to[0] == '/') {
        if (!atRoot()) return fail("/");
        if (!reached.judgement.Sound()) return refuse("/", reached.judgement);
      }
      continue;
    }
    const int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(at);
    open.push_back(next);
    paths.push_back(at);
    if (fstat(next, &status) != 0) return fail(at);
    if (last) break;  // judged below, as the user's own
    const Judgement judgement = Judge(status, user, Owners::UserOrRoot);
    if (!judgement.Sound()) return refuse(at, judgement);
  }
  const std::string at = paths.back().empty() ? "/" : paths.back();
  struct stat status;
  if (fstat(open.back(), &status) != 0) return fail(at);
  const Judgement judgement = Judge(status, user);
  if (judgement.fault == Judgement::Fault::NotOwn) return refuse(at, judgement);
  const int readable = openat(open.back(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0 || fstat(readable, &reached.status) != 0) {
    if (readable >= 0) ::close(readable);
    return fail(at);
  }
  closeAll();
  reached.judgement = {};
  reached.fd = readable;
  reached.path = at;
  return reached;
}

// What stands at a file's name in a folder that passed the rule, judged without following a
// link and without opening anything that fails it. A regular file of the user's own that others
// may read or write is closed to `closedMode` through a descriptor, never through the name.
struct Kept {
  bool exists = false;
  Judgement judgement;    // the file is refused unless Sound
  mode_t closedFrom = 0;  // the mode it had when this closed it; 0 when it needed no closing
  int error = 0;          // errno of a look-up or a closing that failed
};

inline Kept KeepFileAt(int folder, const char* name, uid_t user, mode_t closedMode) {
  Kept kept;
  struct stat status;
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) kept.error = errno;
    return kept;
  }
  kept.exists = true;
  kept.judgement = Judge(status, user);
  const bool refused = kept.judgement.fault == Judgement::Fault::Link ||
                       kept.judgement.fault == Judgement::Fault::NotOwn;
  if (refused || !S_ISREG(status.st_mode) || (status.st_mode & 077) == 0) return kept;
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0) {
    kept.error = errno;
  } else if (opened.st_ino != status.st_ino || opened.st_dev != status.st_dev) {
    kept.error = EAGAIN;  // replaced meanwhile: judged again at the next look
  } else if (fchmod(fd, closedMode) != 0) {
    kept.error = errno;
  } else {
    kept.closedFrom = status.st_mode & 07777;
    kept.judgement = {};
  }
  if (fd >= 0) ::close(fd);
  return kept;
}

// One line for a thing that is not of the kind it must be (a file where a folder must be, say):
// it names the path, what stands there and the command that moves it out of the way.
inline std::string WrongKindRefusal(const std::string& path, const struct stat& status,
                                    const std::string& kind) {
  const char* what = S_ISDIR(status.st_mode)   ? "a folder"
                     : S_ISREG(status.st_mode) ? "a file"
                     : S_ISLNK(status.st_mode) ? "a link"
                                               : "neither a file nor a folder";
  return path + " is " + what + " owned by " + UserText(status.st_uid) + ", not " + kind +
         "; nothing there is trusted until it is (mv " + Quoted(path) + " " +
         Quoted(path + ".aside") + ")";
}

}  // namespace trustedpath
