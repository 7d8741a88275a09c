// The publisher's signing tool. The secret key stays with the publisher, in a file given on
// the command line; the public key goes into the build (CMake setting
// TIDEWELL_UPDATE_PUBLIC_KEY).
//
//   tidewell-signer keygen <secret-key-file> <public-key-file>
//   tidewell-signer sign <executable> <version> <secret-key-file> <update-file>
//
// keygen writes a new pair (hex text; the secret file 0600, never overwritten) and prints the
// public key. sign compresses the executable with bzip2 and writes the signed update file that
// the publisher serves as "/down/Tidewell2014.exe.bz2".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/upgrade/UpgradeBzip2.h"
#include "app/upgrade/UpgradeFile.h"
#include "app/upgrade/UpgradeVersion.h"
#include "basekit/File.h"

namespace {
int usage() {
  std::cerr << "usage: tidewell-signer keygen <secret-key-file> <public-key-file>\n"
               "       tidewell-signer sign <executable> <version> <secret-key-file> "
               "<update-file>\n";
  return 2;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes.str();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  String error = FilePutContents(path, bytes);
  if (!error.empty()) throw std::runtime_error(error);
}

// The secret key file is made only where none exists, readable by its owner only.
void writeSecret(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("create " + path + ": " + std::strerror(errno));
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw std::runtime_error("write " + path + " failed");
  }
}

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

int keygen(const std::string& secretPath, const std::string& publicPath) {
  UpdateKeyPair pair = MakeUpdateKeyPair();
  writeSecret(secretPath, ToHex(pair.secretKey) + "\n");
  writeWhole(publicPath, ToHex(pair.publicKey) + "\n");
  std::cout << ToHex(pair.publicKey) << "\n";
  return 0;
}

int sign(const std::string& executable, const std::string& versionText,
         const std::string& secretPath, const std::string& output) {
  std::optional<int32_t> version = ParseVersion(versionText);
  if (!version) throw std::runtime_error("the version must be a decimal number: " + versionText);
  std::optional<std::string> secret = FromHex(firstLine(readWhole(secretPath)), 64);
  if (!secret) throw std::runtime_error(secretPath + " holds no secret key");
  std::string compressed = Bzip2Compress(readWhole(executable));
  writeWhole(output, SignUpdate(compressed, static_cast<uint32_t>(*version), *secret));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "keygen") return keygen(args[1], args[2]);
    if (args.size() == 5 && args[0] == "sign") return sign(args[1], args[2], args[3], args[4]);
  } catch (const std::exception& e) {
    std::cerr << "tidewell-signer: " << e.what() << "\n";
    return 1;
  }
  return usage();
}
