#include "platform/ImHelperSecret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "basekit/Log.h"

#include "platform/ImHelperProof.h"
#include "platform/ImHelperProtocol.h"
#include "platform/TrustedPath.h"

namespace {
const std::string kTemporary = std::string(imhelper::kSecretFileName) + ".new";

// The secret in the folder when the file can be trusted: the user's own regular file that
// nobody else may read.
std::optional<std::string> ReadSecret(int folder) {
  int file = openat(folder, imhelper::kSecretFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  struct stat status {};
  std::string content(imhelper::kSecretDigits + 2, '\0');
  ssize_t got = -1;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
      trustedpath::Judge(status, geteuid()).Sound() && (status.st_mode & 077) == 0) {
    got = read(file, content.data(), content.size());
  }
  close(file);
  if (got <= 0) return std::nullopt;
  content.resize(static_cast<size_t>(got));
  if (!content.empty() && content.back() == '\n') content.pop_back();
  if (!imhelper::IsSecret(content)) return std::nullopt;
  return content;
}

// A directory at one of the secret's names would stop every write of a fresh secret, and one
// that another user planted cannot be emptied by this user; in the user's own folder it can be
// renamed, so it is moved aside (anything else there is replaced or removed by the write).
bool SetAsideDirectory(int folder, const std::string& path, const std::string& name) {
  struct stat status {};
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(status.st_mode)) return true;
  std::string aside = name + ".set-aside-" + NewImHelperSecret().substr(0, 8);
  if (renameat(folder, name.c_str(), folder, aside.c_str()) != 0) return false;
  LogLine("set aside a directory found as " + name + " in the IM helper's folder " + path +
          " (now " + aside + ")");
  return true;
}

bool WriteSecret(int folder, const std::string& secret) {
  unlinkat(folder, kTemporary.c_str(), 0);
  int file = openat(folder, kTemporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return false;
  std::string line = secret + "\n";
  bool ok = fchmod(file, 0600) == 0 &&
            write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
            fsync(file) == 0;
  sodium_memzero(line.data(), line.size());
  ok = close(file) == 0 && ok;
  if (ok && renameat(folder, kTemporary.c_str(), folder, imhelper::kSecretFileName) == 0) {
    return true;
  }
  unlinkat(folder, kTemporary.c_str(), 0);
  return false;
}
}  // namespace

ImHelperFolder::ImHelperFolder(std::string path, std::string& problem, int parent)
    : path_(std::move(path)) {
  const std::string name =
      parent == AT_FDCWD ? path_ : std::filesystem::path(path_).filename().string();
  int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  const uid_t user = geteuid();
  if (folder < 0) {
    if (errno == ENOENT) return;
    if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
      problem = "the IM helper's folder " + trustedpath::WrongKindRefusal(path_, status, "a folder");
    } else if (S_ISLNK(status.st_mode)) {
      problem = "the IM helper's folder " +
                trustedpath::Refusal(path_, trustedpath::Judge(status, user), 0700, user);
    } else {
      problem = "the IM helper's folder " + path_ + " cannot be opened";
    }
    return;
  }
  trustedpath::Judgement judgement;
  if (fstat(folder, &status) == 0) judgement = trustedpath::Judge(status, user);
  if (status.st_uid != user) {
    problem = "the IM helper's folder " + trustedpath::Refusal(path_, judgement, 0700, user);
  } else if ((status.st_mode & 077) != 0 && fchmod(folder, 0700) != 0) {
    problem = "the IM helper's folder " + path_ +
              " is open to others and cannot be closed (chmod 700 '" + path_ + "')";
  } else {
    descriptor_ = folder;
    // Stricter than the rule for the folder that must be 0700 anyway: even a group of the
    // user's alone counts.
    othersCouldWrite_ = (status.st_mode & 022) != 0;
    return;
  }
  close(folder);
}

ImHelperFolder::~ImHelperFolder() {
  if (descriptor_ >= 0) close(descriptor_);
}

std::optional<std::string> EnsureImHelperSecret(const ImHelperFolder& folder, std::string& problem) {
  if (!folder.Usable()) return std::nullopt;
  // Others who could write the folder could have put a secret of theirs there, or anything
  // else at its names.
  std::optional<std::string> secret;
  if (!folder.OthersCouldWrite()) secret = ReadSecret(folder.Descriptor());
  if (secret) return secret;
  std::string fresh = NewImHelperSecret();
  if (SetAsideDirectory(folder.Descriptor(), folder.Path(), imhelper::kSecretFileName) &&
      SetAsideDirectory(folder.Descriptor(), folder.Path(), kTemporary) &&
      WriteSecret(folder.Descriptor(), fresh)) {
    secret = fresh;
  } else {
    problem = "the IM helper's secret cannot be written into " + folder.Path();
  }
  sodium_memzero(fresh.data(), fresh.size());
  return secret;
}
