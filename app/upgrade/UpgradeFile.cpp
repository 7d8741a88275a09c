/*
 * Signs and verifies update files with libsodium's Ed25519 and reads them from disk. A file is the
 * compressed stream followed by a 76-byte trailer: a big-endian version, a detached signature and
 * a marker. The signature covers the marker, the version and the stream, in that order. SignUpdate
 * builds such a file. VerifyUpdate checks the key, marker, signature and version, then cuts the
 * trailer off. ReadUpdateFile loads a regular file under a size cap, opening it through
 * OpenUpdateFile.
 */
#include "app/upgrade/UpgradeFile.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Ends every signed file and starts the signed message, so it is compared before any signature
// work.
constexpr std::string_view kMagic = "TWUPSIG1";
constexpr std::size_t kVersionBytes = 4;
// 4 version bytes, a 64-byte signature and an 8-byte marker make 76.
constexpr std::size_t kTrailerBytes = kVersionBytes + crypto_sign_BYTES + kMagic.size();
static_assert(kTrailerBytes == 76);

// sodium_init gives a negative value only on failure; calling it again after it has succeeded is
// allowed, so each entry point calls it.
void initSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// Big-endian, most significant byte first: version 513 becomes 00 00 02 01.
std::string versionBytes(uint32_t version) {
  std::string bytes(kVersionBytes, '\0');
  for (std::size_t i = 0; i < kVersionBytes; ++i)
    bytes[i] = static_cast<char>((version >> (8 * (kVersionBytes - 1 - i))) & 0xff);
  return bytes;
}

// The reverse of versionBytes; VerifyUpdate passes exactly 4 bytes.
uint32_t readVersion(std::string_view bytes) {
  uint32_t version = 0;
  for (unsigned char byte : bytes) version = (version << 8) | byte;
  return version;
}

// The order must match the head that VerifyUpdate puts before the stream.
std::string signedMessage(std::string_view stream, std::string_view version) {
  std::string message;
  message.reserve(kMagic.size() + version.size() + stream.size());
  message.append(kMagic).append(version).append(stream);
  return message;
}

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

String refused(const String& why) { return "更新文件验证失败：" + why; }
}  // namespace

UpdateKeyPair MakeUpdateKeyPair() {
  initSodium();
  UpdateKeyPair pair{std::string(crypto_sign_PUBLICKEYBYTES, '\0'),
                     std::string(crypto_sign_SECRETKEYBYTES, '\0')};
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                      reinterpret_cast<unsigned char*>(pair.secretKey.data()));
  return pair;
}

std::string ToHex(std::string_view bytes) {
  // The extra byte holds the NUL that sodium_bin2hex writes; it is popped off afterwards.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytesOf(bytes), bytes.size());
  hex.pop_back();
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex, std::size_t bytes) {
  // A 32-byte key needs exactly 64 digits. With no separators allowed, the end check also refuses
  // any digit left unparsed.
  if (hex.size() != bytes * 2) return std::nullopt;
  std::string raw(bytes, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), hex.data(),
                     hex.size(), nullptr, &length, &end) != 0 ||
      length != bytes || end != hex.data() + hex.size())
    return std::nullopt;
  return raw;
}

std::string SignUpdate(std::string_view stream, uint32_t version, const std::string& secretKey) {
  initSodium();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("the secret key must be 64 bytes");
  std::string versionField = versionBytes(version);
  std::string message = signedMessage(stream, versionField);
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       bytesOf(message), message.size(), bytesOf(secretKey));
  // Laid out as stream, version, signature, marker; VerifyUpdate reads the trailer back in this
  // layout.
  std::string file(stream);
  file.append(versionField).append(signature).append(kMagic);
  return file;
}

// Edits the caller's buffer. A refusal before the signature check leaves it as it was, and a bad
// signature or version gets the trailer appended back. On success the buffer is left holding only
// the stream, which the upgrade steps decompress.
UpdateCheck VerifyUpdate(std::string& file, const String& publicKeyHex,
                         int32_t runningVersion) {
  initSodium();
  UpdateCheck check;
  if (publicKeyHex.empty()) {
    check.error = refused("程序未内置发布者公钥，不接受任何更新");
    return check;
  }
  std::optional<std::string> key = FromHex(publicKeyHex, crypto_sign_PUBLICKEYBYTES);
  if (!key) {
    check.error = refused("内置的发布者公钥无效");
    return check;
  }
  // Uses <= so that a file holding a trailer and no stream is refused.
  if (file.size() <= kTrailerBytes ||
      std::string_view(file).substr(file.size() - kMagic.size()) != kMagic) {
    check.error = refused("没有发布者签名");
    return check;
  }
  const std::size_t streamBytes = file.size() - kTrailerBytes;
  const std::string trailer = file.substr(streamBytes);
  const std::string_view versionField = std::string_view(trailer).substr(0, kVersionBytes);
  const std::string_view signature = std::string_view(trailer).substr(kVersionBytes, crypto_sign_BYTES);
  // The signed message is built in the file's own buffer, in the trailer's room: the stream
  // moves up behind the marker and the version, and back afterwards.
  const std::string head = std::string(kMagic) + std::string(versionField);
  // The trailer's room is dropped, then the 12-byte head is inserted in front, moving the stream
  // up by 12 bytes.
  file.resize(streamBytes);
  file.insert(0, head);
  const bool genuine = crypto_sign_verify_detached(bytesOf(signature), bytesOf(file), file.size(),
                                                   bytesOf(*key)) == 0;
  file.erase(0, head.size());
  if (!genuine) {
    file.append(trailer);
    check.error = refused("签名无效");
    return check;
  }
  uint32_t version = readVersion(versionField);
  // Compared in 64 bits so a version above INT32_MAX is not wrapped negative. An equal version,
  // such as 5 against 5, is refused.
  if (static_cast<int64_t>(version) <= runningVersion) {
    file.append(trailer);
    check.error = refused("版本 " + std::to_string(version) + " 不高于当前版本 " +
                          std::to_string(runningVersion));
    return check;
  }
  check.ok = true;
  check.stream = file;
  check.version = version;
  return check;
}

// O_NONBLOCK keeps a FIFO at the name from blocking the open, O_NOFOLLOW makes a link there fail,
// and EINTR is retried. On failure it gives -1 with errno left from open.
int OpenUpdateFile(const String& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

UpdateFileRead ReadUpdateFile(const String& path) {
  UpdateFileRead read;
  int fd = OpenUpdateFile(path);
  if (fd < 0) {
    // Set only when nothing is at the name; other open failures carry an error without it.
    read.absent = errno == ENOENT;
    read.error = "open " + path + ": " + std::strerror(errno);
    return read;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    read.error = "stat " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    read.error = path + ": not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxUpdateFileBytes) {
    // An oversized file still yields empty bytes. When the upgrade steps pass it on, verification
    // finds no signature and the file is deleted.
    read.tooLarge = true;
    read.error = path + ": larger than an update can be";
  } else {
    read.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < read.bytes.size()) {
      ssize_t n = ::read(fd, read.bytes.data() + done, read.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A zero read means the file got shorter after fstat.
        read.error = "read " + path + ": " + (n < 0 ? std::strerror(errno) : "file shrank");
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  // A partial read is never handed on to be verified.
  if (!read.error.empty()) read.bytes.clear();
  return read;
}
