#include "platform/DataProtection.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basekit/Base64.h"
#include "basekit/Log.h"
#include "platform/TrustedPath.h"

namespace {

// A control character first: no value typed into the settings or taken from a cookie store
// starts with it, so a stored value tells by itself whether it is protected.
constexpr std::string_view kMarker = "\x01TWP1:";
constexpr const char* kKeyFileName = "protection.key";
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

struct KeyState {
  std::mutex lock;
  std::filesystem::path folderOverride;
  bool loaded = false;
  Key key{};

  void Forget() {
    sodium_memzero(key.data(), key.size());
    loaded = false;
  }
};

KeyState& State() {
  static KeyState* state = new KeyState;  // never destroyed: threads may use it at exit
  return *state;
}

void InitSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("data protection: libsodium cannot start");
}

std::filesystem::path DefaultFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "tidewell";
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !home[0]) throw std::runtime_error("data protection: no home folder");
  return std::filesystem::path(home) / ".config" / "tidewell";
}

std::filesystem::path KeyFolder(const KeyState& state) {
  return state.folderOverride.empty() ? DefaultFolder() : state.folderOverride;
}

std::runtime_error SystemError(const std::string& what, const std::filesystem::path& path) {
  return std::runtime_error("data protection: " + what + " " + path.string() + ": " +
                            std::strerror(errno));
}

// A folder or key that is not trusted: it fails the trusted-path rule, or it is the user's own
// but cannot be closed to others.
struct Untrusted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text names the path, what is wrong and the command that mends it; the log gets the line.
Untrusted Refused(const std::string& path, const trustedpath::Judgement& judgement,
                  mode_t closedMode) {
  LogLine("data protection: " + trustedpath::Refusal(path, judgement, closedMode, geteuid()));
  return Untrusted(trustedpath::RefusalForSeller(path, judgement, closedMode, geteuid()));
}

Untrusted NotClosed(const std::string& path, mode_t closedMode, int error) {
  LogLine("data protection: cannot close " + path + " to other users: " + std::strerror(error));
  return Untrusted(trustedpath::NotClosedForSeller(path, closedMode, error));
}

// An open descriptor, closed when the scope ends.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The key's folder, reached from "/" without a link anyone else could have put there and made
// when missing (when make), the user's own and closed to others; -1 when it is missing and is
// not to be made. Throws where it fails the rule or cannot be reached, made or closed.
int OpenPrivateFolder(const std::filesystem::path& folder, bool make) {
  const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
  trustedpath::Reached reached = trustedpath::ReachFolder(absolute.string(), geteuid(), make);
  if (!reached.refused.empty()) throw Refused(reached.refused, reached.judgement, 0700);
  if (!reached.Ok()) {
    if (reached.error == ENOENT && !make) return -1;
    errno = reached.error;
    throw SystemError(make ? "cannot make" : "cannot reach", reached.failed);
  }
  if ((reached.status.st_mode & 077) != 0) {
    if (fchmod(reached.fd, 0700) != 0) {
      const int failure = errno;
      close(reached.fd);
      throw NotClosed(reached.path, 0700, failure);
    }
    LogLine("data protection: " +
            trustedpath::ClosedText(reached.path, reached.status.st_mode, 0700));
  }
  return reached.fd;
}

// Judges the key file in its folder (closing it to others when it is the user's own) before
// anything opens it; false when it does not exist. A key of another owner, or a link, is
// refused unread.
bool JudgeKey(int folder, const std::filesystem::path& file) {
  const trustedpath::Kept kept = trustedpath::KeepFileAt(folder, kKeyFileName, geteuid(), 0600);
  if (kept.error != 0) throw NotClosed(file.string(), 0600, kept.error);
  if (!kept.exists) return false;
  if (!kept.judgement.Sound()) throw Refused(file.string(), kept.judgement, 0600);
  if (kept.closedFrom != 0) {
    LogLine("data protection: " + trustedpath::ClosedText(file.string(), kept.closedFrom, 0600));
  }
  return true;
}

// Reads the key file of the folder; false when it does not exist.
bool ReadKey(int folder, const std::filesystem::path& file, Key& key) {
  if (!JudgeKey(folder, file)) return false;
  Fd fd{openat(folder, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) {
    if (errno == ENOENT) return false;
    throw SystemError("open", file);
  }
  struct stat st;
  const bool ok = fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                  (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(key.size()) &&
                  read(fd.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  if (!ok) throw std::runtime_error("data protection: unusable key file " + file.string());
  return true;
}

// Writes a fresh key under a temporary name in the folder and links it into place, so two
// processes that start at once end up with one key; the loser reads the winner's.
void CreateKey(int folder, const std::filesystem::path& file, Key& key) {
  unsigned char tag[8];
  randombytes_buf(tag, sizeof tag);
  char hex[2 * sizeof tag + 1];
  const std::string temp =
      std::string(kKeyFileName) + "." + sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  const int fd =
      openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw SystemError("cannot create", file.parent_path() / temp);
  Key fresh;
  randombytes_buf(fresh.data(), fresh.size());
  bool written =
      write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && fsync(fd) == 0;
  close(fd);
  if (!written) {
    unlinkat(folder, temp.c_str(), 0);
    sodium_memzero(fresh.data(), fresh.size());
    throw SystemError("write", file.parent_path() / temp);
  }
  int linked = linkat(folder, temp.c_str(), folder, kKeyFileName, 0);
  int linkErrno = errno;
  unlinkat(folder, temp.c_str(), 0);
  if (linked == 0) {
    key = fresh;
  } else if (linkErrno != EEXIST || !ReadKey(folder, file, key)) {
    errno = linkErrno;
    sodium_memzero(fresh.data(), fresh.size());
    throw SystemError("link", file);
  }
  sodium_memzero(fresh.data(), fresh.size());
}

// The key in force, read or (when create) made on first use; false when there is none.
bool LoadKey(KeyState& state, bool create) {
  if (state.loaded) return true;
  const std::filesystem::path folder = KeyFolder(state);
  const std::filesystem::path file = folder / kKeyFileName;
  Fd opened{OpenPrivateFolder(folder, create)};
  if (opened.fd < 0) return false;
  if (!ReadKey(opened.fd, file, state.key)) {
    if (!create) return false;
    CreateKey(opened.fd, file, state.key);
  }
  state.loaded = true;
  return true;
}

}  // namespace

std::string Protect(const std::string& plain) {
  InitSodium();
  KeyState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  LoadKey(state, true);

  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        state.key.data());

  return std::string(kMarker) + Base64(sealed);
}

bool IsProtected(const std::string& stored) { return stored.starts_with(kMarker); }

std::optional<std::string> Unprotect(const std::string& stored) {
  if (!IsProtected(stored)) return stored;
  InitSodium();
  const std::string_view text = std::string_view(stored).substr(kMarker.size());
  std::string sealed(text.size(), '\0');
  size_t sealedLen = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), text.data(),
                        text.size(), nullptr, &sealedLen, nullptr, kBase64) != 0 ||
      sealedLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const size_t boxLen = sealedLen - crypto_secretbox_NONCEBYTES;
  std::string plain(boxLen - crypto_secretbox_MACBYTES, '\0');

  KeyState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  try {
    if (!LoadKey(state, false)) return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, boxLen, nonce,
                                 state.key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

void SetDataProtectionKeyFolder(const std::filesystem::path& folder) {
  KeyState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.Forget();
  state.folderOverride = folder;
}

void CheckDataProtectionKey() {
  InitSodium();
  KeyState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.loaded) return;
  const std::filesystem::path folder = KeyFolder(state);
  try {
    Fd opened{OpenPrivateFolder(folder, false)};
    if (opened.fd >= 0) JudgeKey(opened.fd, folder / kKeyFileName);
  } catch (const Untrusted&) {
    throw;
  } catch (const std::runtime_error& e) {
    // No home, a folder that cannot be read: the credentials then read as "", as before.
    LogLine(e.what());
  }
}
