#include "OwnFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Log.h"
#include "platform/ImHelperProtocol.h"

namespace {
std::mutex lock;
std::string folderPath;
int folder = -1;
struct stat opened {};

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SetAside(int in, const std::string& name);

// Closes the folder to others when it is the user's and others could write it (a sticky one
// needs nothing: only an entry's owner may move it); false when it is not the user's.
bool CloseToOthers(const std::string& path) {
  int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat status {};
  bool own = fstat(folder, &status) == 0 && status.st_uid == geteuid();
  if (own && (status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0 &&
      fchmod(folder, status.st_mode & 07755) == 0) {
    LogLimited("folder above closed", "closed " + path + " to other users, who could move the "
                                      "helper's folder away from there");
  }
  close(folder);
  return own;
}

// Whoever could write a folder above the helper's could move the folder below it away again and
// again (and with it the helper's folder), so that the program never finds it; and whoever
// could write the prefix's drive links could point C: elsewhere under the IM client and the
// programs the helper starts. So those of the user's, up to the Wine prefix (the folder holding
// drive_c), and its dosdevices are closed to others; one of another user's is left as it is.
void CloseFoldersAbove(const std::string& path) {
  for (std::string above = Parent(path);; above = Parent(above)) {
    struct stat drive {};
    bool prefix = fstatat(AT_FDCWD, (above + "/drive_c").c_str(), &drive, AT_SYMLINK_NOFOLLOW) == 0;
    if (!CloseToOthers(above)) return;
    if (prefix) {
      CloseToOthers(above + "/dosdevices");
      return;
    }
    if (above == "/") return;
  }
}

bool Closed(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// Secrets are read on every connection and by the sessions' watch: a reason not to trust one
// is logged when it first shows, not each time.
void LogWhenNew(const std::string& problem) {
  static std::mutex logLock;
  static std::string last;
  bool changed;
  {
    std::lock_guard guard(logLock);
    changed = problem != last;
    last = problem;
  }
  if (changed && !problem.empty()) Log(problem);
}
std::string SetAside(int in, const std::string& name) {
  std::string aside = UnguessableName(name, ".set-aside");
  if (aside.empty() || renameat(in, name.c_str(), in, aside.c_str()) != 0) return {};
  return aside;
}
}  // namespace

std::string SetAsideInFolder(const std::string& name) {
  std::lock_guard guard(lock);
  return folder >= 0 ? SetAside(folder, name) : std::string();
}

std::string UnguessableName(const std::string& name, const char* suffix) {
  static const char digits[] = "0123456789abcdef";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return {};
  std::string unguessable = name + ".";
  for (unsigned char byte : bytes) {
    unguessable.push_back(digits[byte >> 4]);
    unguessable.push_back(digits[byte & 15]);
  }
  return unguessable + suffix;
}


bool OpenOwnFolder(const std::string& path) {
  std::lock_guard guard(lock);
  // Where the watch makes it when it cannot be had now.
  folderPath = path;
  CloseFoldersAbove(path);
  const std::string parentPath = Parent(path), name = Leaf(path);
  int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  struct stat status {};
  // Anything but a closed folder of the user's (a link, a file, a pipe, a folder that others
  // could write or that is another's) is moved aside whole: what others put in or at it is
  // never looked at, and a link is moved itself, not what it names.
  if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !Closed(status)) {
    std::string aside = SetAside(parent, name);
    if (!aside.empty()) {
      LogLimited("folder set aside", "set aside what stood at " + path + ", which was not a folder of " +
                 "this user's alone (now " + parentPath + "/" + aside + "), and made the folder afresh");
    }
  }
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    close(parent);
    return false;
  }
  int made = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  close(parent);
  if (made < 0) return false;
  struct stat now {};
  // The umask may have taken some of the user's own bits.
  if (fstat(made, &now) != 0 || now.st_uid != geteuid() || (fchmod(made, 0700) != 0) ||
      fstat(made, &now) != 0 || !Closed(now)) {
    close(made);
    return false;
  }
  if (folder >= 0) close(folder);
  folder = made;
  opened = now;
  return true;
}

bool FolderStillInPlace() {
  std::lock_guard guard(lock);
  struct stat status {};
  return folder >= 0 && lstat(folderPath.c_str(), &status) == 0 && status.st_dev == opened.st_dev &&
         status.st_ino == opened.st_ino;
}

std::string InFolder(const std::string& name) {
  std::lock_guard guard(lock);
  return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

std::string FolderPath() {
  std::lock_guard guard(lock);
  return folderPath;
}

std::string ReadSecret() {
  std::string problem, secret;
  {
    std::lock_guard guard(lock);
    struct stat status {};
    if (folder < 0 || fstat(folder, &status) != 0 || !Closed(status)) {
      problem = "the folder " + folderPath + " can be written by others, so nothing in it is "
                "trusted until it is this user's alone (mode 0700; the delivery assistant makes it "
                "so when it connects)";
    } else {
      int file = openat(folder, imhelper::kSecretFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (file >= 0) {
        if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            (status.st_mode & 077) == 0) {
          secret.resize(imhelper::kSecretDigits + 2);
          ssize_t got = read(file, secret.data(), secret.size());
          secret.resize(got > 0 ? static_cast<size_t>(got) : 0);
        } else {
          problem = "the secret file " + folderPath + "/" + imhelper::kSecretFileName +
                    " is not this user's alone; not trusted (the delivery assistant replaces it)";
        }
        close(file);
      }
    }
  }
  LogWhenNew(problem);
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  return imhelper::IsSecret(secret) ? secret : std::string();
}
