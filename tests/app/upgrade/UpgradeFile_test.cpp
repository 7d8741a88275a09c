// The signed update file: what is accepted, everything that is refused (any byte changed, an
// older or equal release, another key, a build without a key), and the signing tool's output.
#include "app/upgrade/UpgradeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/upgrade/UpgradeBzip2.h"
#include "basekit/File.h"
#include "platform/Process.h"
#include "tests/app/upgrade/UpgradeTestFiles.h"
#include "tests/fakes/HeapBytes.h"
#include "tests/fakes/TempDir.h"

namespace {
// Runs the signing tool with the given words after its own name and waits for it. It returns the
// tool's exit status, or -1 when the tool ended by a signal. The tests below read 0 as done, 1 as
// a refused operation and 2 as a wrong command line.
int runSigner(const std::vector<String>& words) {
  std::vector<String> args = {"tidewell-signer"};
  args.insert(args.end(), words.begin(), words.end());
  ProcessStart started = StartProcess(UPGRADE_SIGNER, args);
  EXPECT_EQ(started.error, "");
  int status = 0;
  EXPECT_EQ(waitpid(started.pid, &status, 0), started.pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets a fresh key pair, the hex public key in the form the program holds built in, and
// a small bzip2 stream to sign.
class UpgradeFileTest : public ::testing::Test {
 protected:
  UpdateKeyPair keys = MakeUpdateKeyPair();
  std::string publicHex = ToHex(keys.publicKey);
  std::string stream = Bzip2Compress("the new executable's bytes");
};

TEST_F(UpgradeFileTest, AcceptsASignedNewerReleaseAndGivesItsStream) {
  std::string file = SignUpdate(stream, 2007, keys.secretKey);
  UpdateCheck check = VerifyUpdate(file, publicHex, 2006);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.version, 2007u);
  EXPECT_EQ(check.stream, stream);
  // On success the stream refers to the start of the verified string itself, and that string has
  // been cut down to the stream, so the payload is not copied.
  EXPECT_EQ(check.stream.data(), file.data());  // the verified bytes themselves
  EXPECT_EQ(file, stream);                      // the trailer gone
}

TEST_F(UpgradeFileTest, EveryChangedByteIsRefused) {
  // Kept const so that each iteration copies the untouched signed file.
  const std::string file = SignUpdate(stream, 2007, keys.secretKey);
  // Every position: the stream, the version, the signature and the marker.
  for (std::size_t at = 0; at < file.size(); ++at) {
    std::string changed = file;
    // Flipping the lowest bit changes every byte whatever its value. The refused string must come
    // back unchanged, unlike an accepted one, which loses its trailer.
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const std::string before = changed;
    EXPECT_FALSE(VerifyUpdate(changed, publicHex, 2006).ok) << "byte " << at;
    EXPECT_EQ(changed, before) << "byte " << at;
  }
}

// Each refusal gives the common prefix followed by one reason. Version 2006 stands for the running
// program throughout.
TEST_F(UpgradeFileTest, RefusalsSayWhy) {
  const std::string file = SignUpdate(stream, 2007, keys.secretKey);
  const std::string otherKey = ToHex(MakeUpdateKeyPair().publicKey);
  struct Case {
    const char* name;
    std::string file;
    std::string key;
    int32_t running;
    const char* reason;
  };
  // A version equal to the running one is refused like an older one. A file without a complete
  // trailer gets the same no-signature reason: an unsigned stream, an empty file, one byte short,
  // or the stream taken off the front. An empty key and a key missing its first byte (two hex
  // digits) each have a reason of their own.
  const Case cases[] = {
      {"signed older release", SignUpdate(stream, 2005, keys.secretKey), publicHex, 2006,
       "版本 2005 不高于当前版本 2006"},
      {"signed same release", SignUpdate(stream, 2006, keys.secretKey), publicHex, 2006,
       "版本 2006 不高于当前版本 2006"},
      {"other publisher's key", file, otherKey, 2006, "签名无效"},
      {"unsigned bzip2 file", stream, publicHex, 2006, "没有发布者签名"},
      {"empty file", "", publicHex, 2006, "没有发布者签名"},
      {"trailer cut short", file.substr(0, file.size() - 1), publicHex, 2006, "没有发布者签名"},
      {"stream cut out", file.substr(stream.size()), publicHex, 2006, "没有发布者签名"},
      {"build without a key", file, "", 2006, "程序未内置发布者公钥，不接受任何更新"},
      {"damaged built-in key", file, publicHex.substr(2), 2006, "内置的发布者公钥无效"},
  };
  for (const Case& c : cases) {
    // Verified from a copy, so the test can check that a refusal leaves the bytes as they were and
    // hands back no stream.
    std::string bytes = c.file;
    UpdateCheck check = VerifyUpdate(bytes, c.key, c.running);
    EXPECT_FALSE(check.ok) << c.name;
    EXPECT_EQ(bytes, c.file) << c.name << ": left as it was";
    EXPECT_EQ(check.error, std::string("更新文件验证失败：") + c.reason) << c.name;
    EXPECT_TRUE(check.stream.empty()) << c.name;
  }
}

// Reading and checking a large update takes its size once: no second copy of it is made, and
// a refused file is handed back as it was.
TEST_F(UpgradeFileTest, ReadingAndCheckingALargeFileTakesItsSizeOnce) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  TempDir dir;
  const String path = (dir.Path() / "Tidewell.exe.bz2").string();
  const std::string big(64 * kMiB, 'x');
  ASSERT_EQ(FilePutContents(path, SignUpdate(big, 2007, keys.secretKey)), "");
  // The file is checked once with the signing key, where it is accepted, and once with a fresh
  // unrelated key, where it is refused.
  for (const std::string& key : {publicHex, ToHex(MakeUpdateKeyPair().publicKey)}) {
    // The heap peak is measured from here across both the read and the check.
    const std::size_t before = StartHeapPeak();
    UpdateFileRead read = ReadUpdateFile(path);
    UpdateCheck check = VerifyUpdate(read.bytes, key, 2006);
    const std::size_t peak = HeapPeakBytes() - before;
    EXPECT_EQ(check.ok, key == publicHex) << check.error;
    // An accepted file has been cut to its stream. A refused one keeps its trailer, 76 bytes
    // beyond the 64 MiB stream.
    EXPECT_EQ(read.bytes.size(), check.ok ? big.size() : big.size() + 76);
    // The limit is one file size plus 1 MiB of slack, so a second full copy of the 64 MiB file
    // would exceed it.
    EXPECT_LE(peak, big.size() + kMiB);
    // The peak, in whole MiB, goes into the test report under a separate name for each outcome.
    RecordProperty(check.ok ? "peak_mib_accepted" : "peak_mib_refused", std::to_string(peak / kMiB));
  }
}

TEST(UpgradeHex, RoundTripsAndRefusesAnythingElse) {
  // ToHex writes lower-case digits. FromHex(text, n) accepts either case, but only exactly 2n hex
  // digits. A short or long string, a non-hex letter, an empty string and a leading space all give
  // nullopt.
  EXPECT_EQ(ToHex(std::string("\x00\x01\xab\xff", 4)), "0001abff");
  EXPECT_EQ(FromHex("0001abff", 4), std::string("\x00\x01\xab\xff", 4));
  EXPECT_EQ(FromHex("0001ABFF", 4), std::string("\x00\x01\xab\xff", 4));
  for (const char* bad : {"0001abf", "0001abff00", "0001abfg", "", " 001abff"})
    EXPECT_EQ(FromHex(bad, 4), std::nullopt) << bad;
}

TEST(UpgradeFileRead, ReadsWholeFilesAndTellsAbsence) {
  TempDir dir;
  const String path = (dir.Path() / "Tidewell.exe.bz2").string();
  // A missing file is reported as absent with an error text, not as empty bytes.
  UpdateFileRead missing = ReadUpdateFile(path);
  EXPECT_TRUE(missing.absent);
  EXPECT_NE(missing.error, "");
  ASSERT_EQ(FilePutContents(path, std::string("abc\0def", 7)), "");
  UpdateFileRead read = ReadUpdateFile(path);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.bytes, std::string("abc\0def", 7));
  // truncate extends the file to one byte over kMaxUpdateFileBytes without writing data. The read
  // refuses it by size and hands back no bytes.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxUpdateFileBytes) + 1), 0);
  UpdateFileRead huge = ReadUpdateFile(path);
  EXPECT_TRUE(huge.tooLarge);
  EXPECT_TRUE(huge.bytes.empty());
}

TEST(UpgradeFileRead, AFifoOrALinkIsRefusedWithoutWaiting) {
  TempDir dir;
  const String path = (dir.Path() / "Tidewell.exe.bz2").string();
  const String genuine = (dir.Path() / "elsewhere.bz2").string();
  ASSERT_EQ(FilePutContents(genuine, "a waiting update"), "");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  UpdateFileRead fifo = ReadUpdateFile(path);  // no writer: a blocking open would wait here
  // A FIFO is refused with an error but is not reported as absent.
  EXPECT_FALSE(fifo.absent);
  EXPECT_NE(fifo.error, "");
  EXPECT_TRUE(fifo.bytes.empty());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // A symbolic link is refused too, even though it points at an ordinary readable file.
  ASSERT_EQ(::symlink(genuine.c_str(), path.c_str()), 0);
  UpdateFileRead link = ReadUpdateFile(path);
  EXPECT_FALSE(link.absent);
  EXPECT_NE(link.error, "");
  EXPECT_TRUE(link.bytes.empty());
}

// The tool's own key pair and signed file, checked by the program's verification; one byte
// changed and it is refused.
TEST(UpgradeSigner, ItsOutputIsAcceptedAndAChangedByteRefused) {
  TempDir dir;
  const std::filesystem::path secret = dir.Path() / "publisher.key";
  const std::filesystem::path pub = dir.Path() / "publisher.pub";
  const std::filesystem::path program = dir.Path() / "Tidewell.exe";
  const std::filesystem::path signedFile = dir.Path() / "Tidewell2014.exe.bz2";
  // keygen writes the secret key to the first path and the public key to the second.
  ASSERT_EQ(runSigner({"keygen", secret.string(), pub.string()}), 0);
  struct stat st;
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  // The secret key file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing secret key is never overwritten.
  EXPECT_EQ(runSigner({"keygen", secret.string(), pub.string()}), 1);

  const std::string executable = ReadWholeFile(UPGRADE_PROGRAM_2007);
  ASSERT_EQ(FilePutContents(program.string(), executable), "");
  // sign takes the program, its version number, the secret key file and the output path.
  ASSERT_EQ(runSigner({"sign", program.string(), "2007", secret.string(), signedFile.string()}), 0);
  std::string file = ReadWholeFile(signedFile);
  // Copied before verifying, because an accepted VerifyUpdate cuts the trailer off file in place.
  std::string changed = file;
  // The first line of the public key file is the hex key in the form VerifyUpdate takes.
  const std::string key = FirstLine(ReadWholeFile(pub));
  UpdateCheck check = VerifyUpdate(file, key, 2006);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.version, 2007u);

  // The stream is the executable, whole.
  const std::filesystem::path unpacked = dir.Path() / "unpacked";
  int fd = ::open(unpacked.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The verified stream decompresses to exactly the executable that was signed.
  EXPECT_EQ(Bunzip2ToFile(check.stream, fd).error, "");
  ::close(fd);
  EXPECT_EQ(ReadWholeFile(unpacked), executable);

  // Flipping one bit of the middle byte of the signed file must be enough for refusal.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x40);
  EXPECT_FALSE(VerifyUpdate(changed, key, 2006).ok);
}

TEST(UpgradeSigner, RefusesWrongCommandLines) {
  TempDir dir;
  // No words, or too few words for sign or keygen, are usage errors with exit 2.
  EXPECT_EQ(runSigner({}), 2);
  EXPECT_EQ(runSigner({"sign", "a", "b"}), 2);
  EXPECT_EQ(runSigner({"keygen"}), 2);
  // A version that is not a number, a missing key file.
  const std::string program = (dir.Path() / "p").string();
  ASSERT_EQ(FilePutContents(program, "x"), "");
  // A version with a letter in it and a key file that does not exist are refused with exit 1, not
  // treated as usage errors.
  EXPECT_EQ(
      runSigner({"sign", program, "v2007", UPGRADE_TEST_SECRET_KEY, (dir.Path() / "o").string()}),
      1);
  EXPECT_EQ(runSigner({"sign", program, "2007", (dir.Path() / "none.key").string(),
                       (dir.Path() / "o").string()}),
            1);
}
}  // namespace
