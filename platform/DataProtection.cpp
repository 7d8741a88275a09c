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

// The folder exists and is the owner's alone.
void MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw SystemError("mkdir", folder);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) throw SystemError("stat", folder);
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("data protection: not a folder: " + folder.string());
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    throw SystemError("chmod", folder);
  }
}

// Reads the key file; false when it does not exist.
bool ReadKey(const std::filesystem::path& file, Key& key) {
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw SystemError("open", file);
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == static_cast<off_t>(key.size()) &&
            read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  if (ok && (st.st_mode & 077) != 0) fchmod(fd, 0600);
  close(fd);
  if (!ok) throw std::runtime_error("data protection: unusable key file " + file.string());
  return true;
}

// Writes a fresh key under a temporary name and links it into place, so two processes that
// start at once end up with one key; the loser reads the winner's.
void CreateKey(const std::filesystem::path& folder, const std::filesystem::path& file, Key& key) {
  std::string temp = (folder / "protection.key.XXXXXX").string();
  int fd = mkstemp(temp.data());  // 0600
  if (fd < 0) throw SystemError("mkstemp", folder);
  Key fresh;
  randombytes_buf(fresh.data(), fresh.size());
  bool written =
      write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && fsync(fd) == 0;
  close(fd);
  if (!written) {
    unlink(temp.c_str());
    sodium_memzero(fresh.data(), fresh.size());
    throw SystemError("write", temp);
  }
  int linked = link(temp.c_str(), file.c_str());
  int linkErrno = errno;
  unlink(temp.c_str());
  if (linked == 0) {
    key = fresh;
  } else if (linkErrno != EEXIST || !ReadKey(file, key)) {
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
  if (!create) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    state.loaded = ReadKey(file, state.key);
    return state.loaded;
  }
  MakePrivateFolder(folder);
  if (!ReadKey(file, state.key)) CreateKey(folder, file, state.key);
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
