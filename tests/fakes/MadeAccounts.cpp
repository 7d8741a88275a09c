/*
 * Makes the test accounts by bind-mounting edited copies of /etc/passwd and /etc/group in a
 * private mount namespace; this runs once per process and the verdict is cached. AccountProcess
 * then forks a child that takes on an account's groups and uid. The parent writes one byte per
 * step on a command pipe, and the child runs the next step and sends back its text, length first,
 * on a result pipe. The child's standard error goes to an unlinked temp file that Log reads back.
 */
#include "tests/fakes/MadeAccounts.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  // A trailing newline makes sure the appended lines each start on a line of their own.
  if (!all.empty() && all.back() != '\n') all += '\n';
  return all;
}

std::string Line(const MadeAccount& account) {
  // Empty comment field, home /nonexistent and shell nologin: the accounts exist for look-ups and
  // changes of identity.
  return std::string(account.name) + ":x:" + std::to_string(account.uid) + ":" +
         std::to_string(account.gid) + "::/nonexistent:/usr/sbin/nologin\n";
}

std::string MakeOnce() {
  if (geteuid() != 0) return "made accounts need root (a mount namespace and setuid)";
  // Making the whole mount tree private keeps the bind mounts below from reaching the host's
  // namespace.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("no mount namespace here: ") + std::strerror(errno);
  }
  char folder[] = "/tmp/tidewell-accounts-XXXXXX";
  if (!mkdtemp(folder)) return "mkdtemp failed";
  const std::string passwd = std::string(folder) + "/passwd",
                    group = std::string(folder) + "/group";
  // twalias takes kAliasedSeller's gid as its primary group, which is what makes that seller's
  // group aliased.
  std::ofstream(passwd) << ReadAll("/etc/passwd") << Line(kPrivateSeller) << Line(kSharedSeller)
                        << Line(kOtherUser) << Line(kAliasedSeller) << Line(kTwinnedSeller)
                        << "twalias:x:47105:" << kAliasedSeller.gid
                        << "::/nonexistent:/usr/sbin/nologin\n";
  // 47107 appears twice: twtwinned with no members, then twtwin listing twother. twstaff lists
  // twseller, and twshared lists twother.
  std::ofstream(group) << ReadAll("/etc/group") << "twseller:x:47101:\n"
                       << "twshared:x:47102:twother\n"
                       << "twother:x:47103:\n"
                       << "twaliased:x:47104:\n"
                       << "twstaff:x:" << kStaffGroup << ":twseller\n"
                       << "twtwinned:x:47107:\n"
                       << "twtwin:x:47107:twother\n";
  // The streams create the files under the umask; 0644 lets a child that has dropped root still
  // read them.
  chmod(passwd.c_str(), 0644);
  chmod(group.c_str(), 0644);
  if (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
      mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot mount the made account files: ") + std::strerror(errno);
  }
  // The mounts hold the files; their names need not stay.
  unlink(passwd.c_str());
  unlink(group.c_str());
  rmdir(folder);
  return "";
}

bool WriteAll(int fd, const std::string& text) {
  // The length goes first as four bytes in the machine's own order; Next reads it back the same
  // way on the same machine.
  const uint32_t size = static_cast<uint32_t>(text.size());
  if (write(fd, &size, sizeof size) != sizeof size) return false;
  size_t done = 0;
  while (done < text.size()) {
    // Loops over partial writes; a zero or negative result stops it with false.
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool ReadExactly(int fd, void* into, size_t size) {
  char* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = read(fd, at, size);
    // EINTR is retried. Zero means the other end closed, so the caller sees false.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::string MakeAccounts() {
  // The function-local static runs MakeOnce only on the first call; later calls get the same text,
  // and the namespace stays for the rest of the process.
  static const std::string made = MakeOnce();
  return made;
}

AccountProcess::AccountProcess(const MadeAccount& account, std::vector<gid_t> groups,
                               const std::filesystem::path& folder,
                               std::vector<std::function<std::string()>> steps) {
  // O_CLOEXEC keeps these pipes out of any program a step executes.
  int commands[2], results[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  char logName[] = "/tmp/tidewell-account-log-XXXXXX";
  // Unlinked at once: the open descriptor keeps the file alive, and the child's stderr reaches it
  // through dup2.
  log_ = mkostemp(logName, O_CLOEXEC);
  if (log_ < 0) throw std::runtime_error("mkostemp failed");
  unlink(logName);
  // The primary group goes first in the list given to setgroups.
  groups.insert(groups.begin(), account.gid);
  child_ = fork();
  if (child_ == 0) {
    close(commands[1]);
    close(results[0]);
    dup2(log_, STDERR_FILENO);
    // setgroups and setgid need root, so they come before setuid gives it up. A failure is sent as
    // the first result, so Next returns the reason.
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(account.gid) != 0 ||
        setuid(account.uid) != 0 || chdir(folder.c_str()) != 0) {
      WriteAll(results[1],
               std::string("cannot become ") + account.name + ": " + std::strerror(errno));
      _exit(2);
    }
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& step : steps) {
      char go;
      // The child waits for a go byte before each step; once the command pipe closes it exits.
      if (!ReadExactly(commands[0], &go, 1)) _exit(0);
      std::string text;
      try {
        text = step();
      } catch (const std::exception& e) {
        // An exception becomes the step's text, so the parent still gets an answer.
        text = std::string("threw: ") + e.what();
      }
      if (!WriteAll(results[1], text)) _exit(3);
    }
    _exit(0);
  }
  close(commands[0]);
  close(results[1]);
  commands_ = commands[1];
  results_ = results[0];
}

AccountProcess::~AccountProcess() {
  // Closing the command pipe before waitpid makes the child's next read fail and exit, so the wait
  // does not block forever.
  if (commands_ >= 0) close(commands_);
  if (results_ >= 0) close(results_);
  if (child_ > 0) {
    int status;
    waitpid(child_, &status, 0);
  }
  if (log_ >= 0) close(log_);
}

std::string AccountProcess::Next() {
  const char go = 'g';
  // A failed write or a short read at either stage gives "(ended)".
  if (write(commands_, &go, 1) != 1) return "(ended)";
  uint32_t size = 0;
  if (!ReadExactly(results_, &size, sizeof size)) return "(ended)";
  std::string text(size, '\0');
  if (!ReadExactly(results_, text.data(), size)) return "(ended)";
  return text;
}

std::string AccountProcess::Log() const {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  // pread from offset zero reads the whole log whatever the shared file position is, and it leaves
  // that position unchanged.
  for (ssize_t got; (got = pread(log_, buffer, sizeof buffer, at)) > 0; at += got) {
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

std::string AsAccount(const MadeAccount& account, std::vector<gid_t> groups,
                      const std::filesystem::path& folder,
                      const std::function<std::string()>& step) {
  // A one-step process; it is destroyed on return, which closes the pipes and reaps the child.
  AccountProcess process(account, std::move(groups), folder, {step});
  return process.Next();
}

void SetOwner(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  // lchown changes a symbolic link itself, not the file it names.
  if (lchown(path.c_str(), uid, gid) != 0) {
    throw std::runtime_error("lchown " + path.string() + ": " + std::strerror(errno));
  }
}

void MakeFolderOf(const std::filesystem::path& path, const MadeAccount& account, mode_t mode) {
  // Parents are made as needed, but only the last folder is chowned; chmod after creation sets the
  // exact mode regardless of the umask.
  std::filesystem::create_directories(path);
  SetOwner(path, account.uid, account.gid);
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path.string());
}
