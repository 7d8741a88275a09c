// The Wine prefix that the IM helper serves from, judged by the one rule for trusted things
// (platform/TrustedPath.h) before anything in it is trusted: the folders and links above it
// (root's or the user's, written by nobody else), the prefix itself, its registry files,
// dosdevices and the C: link in it, drive_c, drive_c/windows with its system32 and syswow64,
// and every folder from drive_c down to the one that holds the helper's folder. Wine runs what
// these hold as the user (a RunOnce value, a DLL in the Windows folder), so what others could
// write there is refused, never closed: Wine has read it already, and writes its registry
// files anew with the umask it runs with. The folders of the chain matter only for the entry
// at the next name, which is judged in its turn, so the user's own are closed to others, and
// one that is not the user's own, a link or a non-folder is refused. Header-only (POSIX calls
// only), shared by the program's layer and the IM helper's native part so that both judge alike.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/TrustedPath.h"

namespace trustedprefix {

inline constexpr const char* kRegistryFiles[] = {"system.reg", "user.reg", "userdef.reg"};

struct Verdict {
  // The last folder of the chain (the one that holds the helper's folder), opened through no
  // link; -1 when anything is refused or missing. The caller closes it.
  int Folder = -1;
  // One line per path that is not trusted: the path, its owner or mode, and the mending command.
  std::vector<std::string> Refusals;
  // The user's own folders closed to others just now.
  std::vector<std::string> Closed;
  // The first folder of the chain that is not there (yet): nothing to refuse, nothing to serve.
  std::string Missing;

  bool Sound() const { return Refusals.empty() && Missing.empty(); }
};

namespace detail {

// Said after a refusal of what Wine itself runs or reads: closing it now would not undo what
// others may have put in it, nor last past Wine's next write.
inline constexpr const char* kWineContent =
    "; Wine has read it already and makes its files with the umask it runs with, so see what "
    "others may have put there and start Wine with umask 022";

// Opens the folder at `name` in `at` through no link and judges it; one of the user's own that
// others could write is closed when `mayClose` (else refused with `after` added). -1 when it is
// refused (the line added) or missing (`Missing` set).
inline int OpenFolder(int at, const std::string& name, const std::string& path, uid_t user,
                      bool mayClose, const char* after, Verdict& verdict) {
  int folder = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  if (folder < 0) {
    int error = errno;
    if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (verdict.Missing.empty()) verdict.Missing = path;
    } else if (S_ISLNK(status.st_mode)) {
      verdict.Refusals.push_back(
          trustedpath::Refusal(path, trustedpath::Judge(status, user), 0700, user));
    } else if (!S_ISDIR(status.st_mode)) {
      verdict.Refusals.push_back(trustedpath::WrongKindRefusal(path, status, "a folder"));
    } else {
      verdict.Refusals.push_back(path + " cannot be opened (" + std::strerror(error) + ")");
    }
    return -1;
  }
  if (fstat(folder, &status) != 0) {
    close(folder);
    verdict.Refusals.push_back(path + " cannot be read");
    return -1;
  }
  trustedpath::Judgement judgement = trustedpath::Judge(status, user);
  // Closing one's own folder costs nothing, so a group's write goes even where the group is
  // the user's alone.
  if (mayClose && status.st_uid == user && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (fchmod(folder, status.st_mode & 07755) == 0) {
      verdict.Closed.push_back(path);
      if (judgement.fault == trustedpath::Judgement::Fault::OthersCanWrite) judgement = {};
    }
  }
  if (!judgement.Sound()) {
    close(folder);
    verdict.Refusals.push_back(trustedpath::Refusal(path, judgement, 0755, user) + (mayClose ? "" : after));
    return -1;
  }
  return folder;
}

inline void JudgeFile(int at, const std::string& name, const std::string& path, uid_t user,
                      Verdict& verdict) {
  struct stat status {};
  // One not made yet is made by Wine itself.
  if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    verdict.Refusals.push_back(trustedpath::WrongKindRefusal(path, status, "a file"));
    return;
  }
  trustedpath::Judgement judgement = trustedpath::Judge(status, user);
  if (!judgement.Sound()) {
    verdict.Refusals.push_back(trustedpath::Refusal(path, judgement, 0644, user) + kWineContent);
  }
}

// Wine reaches drive C: through this link alone.
inline void JudgeDriveLink(int devices, const std::string& prefix, const std::string& path,
                           Verdict& verdict) {
  char target[4096];
  ssize_t length = readlinkat(devices, "c:", target, sizeof target - 1);
  std::string named = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
  if (named == "../drive_c" || named == prefix + "/drive_c") return;
  verdict.Refusals.push_back(path + (length > 0 ? " names " + named : std::string(" is not a link")) +
                             ", not the prefix's drive_c; nothing on drive C: is trusted until it "
                             "does (ln -sfn ../drive_c '" + path + "')");
}

// The folder that holds the prefix, reached from the root through folders that only root or
// the user can change (a sticky one as /tmp will do) and through links that are root's or the
// user's: whoever could change one of them could put another folder at the prefix's name, or
// move the prefix away, between the judging and Wine's next start. A link (the prefix's own
// name included) is followed by walking its target here, so that each folder met is judged.
// `last` is the prefix's own name in it; -1 when something is refused (said) or missing.
inline int OpenAbove(const std::string& prefix, uid_t user, std::string& last, Verdict& verdict) {
  if (prefix.empty() || prefix[0] != '/') {
    verdict.Refusals.push_back(prefix + " is not an absolute path; nothing in it is trusted");
    return -1;
  }
  std::vector<std::string> pending;  // the names still to walk, the next one last
  auto push = [&pending](const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start && path.compare(start, end - start, ".") != 0) names.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
  };
  std::string where;  // the folder reached, as a path without links
  int at = -1;
  auto judgeHere = [&]() {
    struct stat status {};
    const std::string path = where.empty() ? "/" : where;
    if (at < 0 || fstat(at, &status) != 0) {
      verdict.Refusals.push_back(path + " cannot be opened (" + std::strerror(errno) + ")");
      return false;
    }
    trustedpath::Judgement judgement = trustedpath::Judge(status, user, trustedpath::Owners::UserOrRoot);
    if (judgement.Sound()) return true;
    verdict.Refusals.push_back(trustedpath::Refusal(path, judgement, 0755, user) +
                               ", and it holds the Wine prefix " + prefix);
    return false;
  };
  auto fromRoot = [&]() {
    if (at >= 0) close(at);
    where.clear();
    at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return judgeHere();
  };
  push(prefix);
  bool sound = fromRoot();
  int links = 0;
  while (sound && !pending.empty()) {
    const std::string name = pending.back();
    const std::string path = name == ".." ? where.substr(0, where.rfind('/')) : where + "/" + name;
    struct stat status {};
    if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (verdict.Missing.empty()) verdict.Missing = path.empty() ? "/" : path;
      sound = false;
      break;
    }
    // The prefix's own folder is the caller's to open and judge.
    if (pending.size() == 1 && !S_ISLNK(status.st_mode) && name != "..") {
      last = name;
      break;
    }
    pending.pop_back();
    if (S_ISLNK(status.st_mode)) {
      char target[4096];
      ssize_t length = readlinkat(at, name.c_str(), target, sizeof target - 1);
      if (status.st_uid != user && status.st_uid != 0) {
        verdict.Refusals.push_back(path + " is a link owned by " + trustedpath::UserText(status.st_uid) +
                                   ", who can point it elsewhere; nothing through it is trusted until it "
                                   "is root's or this user's (sudo chown -h root '" + path + "')");
        sound = false;
      } else if (length <= 0 || ++links > 40) {
        verdict.Refusals.push_back(path + " is a link that cannot be followed; nothing through it is trusted");
        sound = false;
      } else {
        const std::string named(target, static_cast<size_t>(length));
        push(named);
        if (named[0] == '/') sound = fromRoot();
      }
    } else if (!S_ISDIR(status.st_mode)) {
      verdict.Refusals.push_back(trustedpath::WrongKindRefusal(path, status, "a folder"));
      sound = false;
    } else {
      int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int error = errno;
      close(at);
      at = next;
      where = path;
      errno = error;
      sound = judgeHere();
    }
  }
  if (sound && last.empty()) {
    verdict.Refusals.push_back(prefix + " names no folder below the root; nothing in it is trusted");
    sound = false;
  }
  if (!sound && at >= 0) {
    close(at);
    at = -1;
  }
  return at;
}

}  // namespace detail

// Judges the prefix at `prefix` (an absolute path, reached through folders and links that
// only root or the user can change) and
// the chain of folders `chain` below its drive_c ("users/<user>/AppData/Roaming"), closing the
// user's own folders there that others could write.
inline Verdict Judge(const std::string& prefix, const std::string& chain, uid_t user) {
  Verdict verdict;
  std::string last;
  const int above = detail::OpenAbove(prefix, user, last, verdict);
  if (above < 0) return verdict;
  int at = detail::OpenFolder(above, last, prefix, user, true, "", verdict);
  close(above);
  if (at < 0) return verdict;
  for (const char* name : kRegistryFiles) {
    detail::JudgeFile(at, name, prefix + "/" + name, user, verdict);
  }
  const std::string devicesPath = prefix + "/dosdevices";
  int devices = detail::OpenFolder(at, "dosdevices", devicesPath, user, true, "", verdict);
  if (devices >= 0) {
    detail::JudgeDriveLink(devices, prefix, devicesPath + "/c:", verdict);
    close(devices);
  }
  std::string path = prefix + "/drive_c";
  int folder = detail::OpenFolder(at, "drive_c", path, user, true, "", verdict);
  close(at);
  if (folder >= 0) {
    struct stat status {};
    // A prefix that Wine has not finished making has no Windows folder yet.
    if (fstatat(folder, "windows", &status, AT_SYMLINK_NOFOLLOW) == 0) {
      int windows = detail::OpenFolder(folder, "windows", path + "/windows", user, false,
                                       detail::kWineContent, verdict);
      // Beside it, the folders Wine loads the DLLs from: a prefix made under umask 002 leaves
      // them as open as the Windows folder, and closing that alone leaves them so.
      for (const char* name : {"system32", "syswow64"}) {
        if (windows >= 0 && fstatat(windows, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
          int inside = detail::OpenFolder(windows, name, path + "/windows/" + name, user, false,
                                          detail::kWineContent, verdict);
          if (inside >= 0) close(inside);
        }
      }
      if (windows >= 0) close(windows);
    }
  }
  for (size_t start = 0; folder >= 0 && start < chain.size();) {
    size_t end = chain.find('/', start);
    if (end == std::string::npos) end = chain.size();
    const std::string name = chain.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    path += "/" + name;
    int next = name == "." || name == ".."
                   ? -1
                   : detail::OpenFolder(folder, name, path, user, true, "", verdict);
    if (name == "." || name == "..") verdict.Refusals.push_back(path + " leaves the prefix");
    close(folder);
    folder = next;
  }
  if (folder >= 0 && !verdict.Sound()) {
    close(folder);
    folder = -1;
  }
  verdict.Folder = folder;
  return verdict;
}

}  // namespace trustedprefix
