#include "OwnFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "Log.h"
#include "platform/ImHelperProtocol.h"
#include "platform/TrustedPath.h"
#include "platform/TrustedWinePrefix.h"

namespace {
const char* const kFolderName = "Tidewell";

std::mutex lock;
std::string prefixPath, chainPath, folderPath;
int folder = -1;
struct stat opened {};
bool refused = false;
// The refusals logged since the prefix last passed, so that each is logged once.
std::set<std::string> said;

// A folder of the user's alone that nobody else may even enter (so the socket in it is out of
// their reach).
bool Closed(const struct stat& status) {
  return S_ISDIR(status.st_mode) && trustedpath::Judge(status, geteuid()).Sound() &&
         (status.st_mode & 077) == 0;
}

// Logs what the judging closed (each path once) and what it refused: each line once until the
// prefix passes again, so that a name another user keeps changing (a link, a file, a folder of
// theirs in turn) costs a line per kind, not one per change, and a folder gone meanwhile
// changes nothing that was said. True when the prefix may be served from.
bool Heed(const trustedprefix::Verdict& verdict) {
  for (const std::string& path : verdict.Closed) {
    LogLimited("closed " + path, "closed " + path + " to other users, who could have moved what "
                                 "the helper trusts away from there");
  }
  refused = !verdict.Refusals.empty();
  for (const std::string& line : verdict.Refusals) {
    if (said.insert(line).second) Log(line + "; the helper does not serve until then");
  }
  if (!verdict.Sound()) return false;
  if (!said.empty()) Log("the Wine prefix passes again; serving");
  said.clear();
  return true;
}

void LetGo() {
  if (folder >= 0) close(folder);
  folder = -1;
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

void PlaceOwnFolder(const std::string& prefix, const std::string& chain) {
  std::lock_guard guard(lock);
  prefixPath = prefix;
  chainPath = chain;
  folderPath = prefix + "/drive_c/" + chain + "/" + kFolderName;
}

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

bool OpenOwnFolder() {
  std::lock_guard guard(lock);
  trustedprefix::Verdict verdict = trustedprefix::Judge(prefixPath, chainPath, geteuid());
  if (!Heed(verdict)) {
    LetGo();
    return false;
  }
  const int parent = verdict.Folder;
  struct stat status {};
  // Anything but a closed folder of the user's (a link, a file, a pipe, a folder that others
  // could write or that is another's) is moved aside whole: what others put in or at it is
  // never looked at, and a link is moved itself, not what it names.
  if (fstatat(parent, kFolderName, &status, AT_SYMLINK_NOFOLLOW) == 0 && !Closed(status)) {
    std::string aside = SetAside(parent, kFolderName);
    if (!aside.empty()) {
      LogLimited("folder set aside", "set aside what stood at " + folderPath + ", which was not a folder of " +
                 "this user's alone (now " + aside + " beside it), and made the folder afresh");
    }
  }
  if (mkdirat(parent, kFolderName, 0700) != 0 && errno != EEXIST) {
    close(parent);
    return false;
  }
  int made = openat(parent, kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  close(parent);
  if (made < 0) return false;
  struct stat now {};
  // The umask may have taken some of the user's own bits.
  if (fstat(made, &now) != 0 || now.st_uid != geteuid() || (fchmod(made, 0700) != 0) ||
      fstat(made, &now) != 0 || !Closed(now)) {
    close(made);
    return false;
  }
  LetGo();
  folder = made;
  opened = now;
  return true;
}

bool PrefixStillTrusted() {
  std::lock_guard guard(lock);
  trustedprefix::Verdict verdict = trustedprefix::Judge(prefixPath, chainPath, geteuid());
  if (verdict.Folder >= 0) close(verdict.Folder);
  return Heed(verdict);
}

void LetGoOwnFolder() {
  std::lock_guard guard(lock);
  LetGo();
}

bool Refused() {
  std::lock_guard guard(lock);
  return refused;
}

bool FolderStillInPlace() {
  std::lock_guard guard(lock);
  struct stat status {};
  return folder >= 0 && lstat(folderPath.c_str(), &status) == 0 && status.st_dev == opened.st_dev &&
         status.st_ino == opened.st_ino;
}

int FolderDescriptor() {
  std::lock_guard guard(lock);
  return folder;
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
    // A folder let go (the prefix refused, said already) holds no secret.
    if (folder < 0) return {};
    if (fstat(folder, &status) != 0 || !Closed(status)) {
      problem = "the folder " + folderPath + " can be written by others, so nothing in it is "
                "trusted until it is this user's alone (mode 0700; the delivery assistant makes it "
                "so when it connects)";
    } else {
      int file = openat(folder, imhelper::kSecretFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (file >= 0) {
        if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
            trustedpath::Judge(status, geteuid()).Sound() && (status.st_mode & 077) == 0) {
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
