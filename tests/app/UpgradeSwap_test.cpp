// The swap's file work: bzip2 streams decompressed into the new executable (whole, damaged,
// cut short, too large), the target replaced only by a whole new program with mode 0755, the
// upgrade copy's file, and the lock that keeps two upgrades apart.
#include "app/UpgradeSwap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/UpgradeBzip2.h"
#include "app/UpgradeLock.h"
#include "basekit/File.h"
#include "tests/app/UpgradeTestFiles.h"
#include "tests/fakes/TempDir.h"

namespace {
// Bytes that compress poorly enough to span several output pieces.
std::string programBytes(std::size_t size) {
  // The shifts 13, 17 and 5 make a repeatable xorshift sequence, so equal sizes give equal bytes.
  // About one byte in seven is the generator's low byte and the rest are 'a', 'b' or 'c'. The
  // result compresses only partly and so spans several output pieces.
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x % 7 == 0 ? x : 'a' + x % 3);
  }
  return bytes;
}

struct Unpacked {
  Bunzip2Result result;
  std::string bytes;
};

// The cap defaults to the executable limit. The output is written to a fresh file and read back,
// so the tests see what reached disk, including a partial write.
Unpacked unpack(std::string_view stream, std::size_t cap = kMaxExecutableBytes) {
  TempDir dir;
  const std::filesystem::path out = dir.Path() / "out";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  Unpacked unpacked{Bunzip2ToFile(stream, fd, cap), ""};
  ::close(fd);
  unpacked.bytes = ReadWholeFile(out);
  return unpacked;
}

TEST(UpgradeBzip2, StreamsComeBackWhole) {
  // 3 << 20 is 3 MiB. Comparing with == inside EXPECT_EQ keeps a mismatch from printing megabytes
  // of bytes.
  const std::string big = programBytes(3 << 20);
  for (const std::string& bytes : {std::string("x"), std::string(100000, 'z'), big}) {
    Unpacked unpacked = unpack(Bzip2Compress(bytes));
    EXPECT_TRUE(unpacked.result.setUp);
    EXPECT_EQ(unpacked.result.error, "") << bytes.size();
    EXPECT_EQ(unpacked.bytes == bytes, true) << bytes.size();
  }
  // Streams back to back, as parallel compressors write them.
  Unpacked joined = unpack(Bzip2Compress("first ") + Bzip2Compress("second"));
  EXPECT_EQ(joined.result.error, "");
  EXPECT_EQ(joined.bytes, "first second");
}

TEST(UpgradeBzip2, BrokenStreamsAreErrors) {
  const std::string stream = Bzip2Compress(programBytes(200000));
  std::string damaged = stream;
  // XOR with 0x55 flips four bits of one byte in the middle of the stream.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"cut in the middle", stream.substr(0, stream.size() / 2)},
      {"last byte missing", stream.substr(0, stream.size() - 1)},
      {"damaged", damaged},
      {"not bzip2", "MZ\x90\x00 this is no bzip2 stream"},
      {"garbage after the stream", stream + "garbage"},
  };
  for (const auto& [name, bytes] : cases) {
    Unpacked unpacked = unpack(bytes);
    // In every case the decoder is set up but then reports an error. That includes a whole stream
    // followed by trailing bytes.
    EXPECT_TRUE(unpacked.result.setUp) << name;
    EXPECT_NE(unpacked.result.error, "") << name;
  }
}

TEST(UpgradeBzip2, OutputAboveTheCapIsRefused) {
  // 1 << 20 bytes of 'a': a cap equal to the output passes, while a cap one byte smaller is
  // refused. The file then holds less than the full output.
  const std::string stream = Bzip2Compress(std::string(1 << 20, 'a'));
  EXPECT_EQ(unpack(stream, 1 << 20).result.error, "");
  Unpacked capped = unpack(stream, (1 << 20) - 1);
  EXPECT_NE(capped.result.error, "");
  EXPECT_LT(capped.bytes.size(), std::size_t(1 << 20));
}

class ReplaceExecutableTest : public ::testing::Test {
 protected:
  // The target starts as a short old program with mode 0700, which lets the failure tests see
  // whether either was touched.
  ReplaceExecutableTest() {
    EXPECT_EQ(FilePutContents(target.string(), oldProgram), "");
    ::chmod(target.c_str(), 0700);
  }
  TempDir dir;
  std::filesystem::path target = dir.Path() / "Tidewell.exe";
  std::string oldProgram = "the old program";
  std::string newProgram = programBytes(500000);
};

TEST_F(ReplaceExecutableTest, TheTargetBecomesTheWholeNewProgramWithMode0755) {
  ::umask(077);
  SwapResult swap = ReplaceExecutable(target.string(), Bzip2Compress(newProgram));
  ::umask(022);
  EXPECT_EQ(swap.failure, SwapFailure::None);
  EXPECT_EQ(swap.error, "");
  EXPECT_TRUE(ReadWholeFile(target) == newProgram);
  EXPECT_EQ(ModeOf(target), 0755u);
  EXPECT_FALSE(FileExists(NewExecutablePath(target.string())));
}

TEST_F(ReplaceExecutableTest, AFailedDecompressionLeavesTheTargetAsItWas) {
  const std::string stream = Bzip2Compress(newProgram);
  // A stream cut in half and plain junk both fail as Write. The old contents, the 0700 mode and
  // the absence of a new file at NewExecutablePath are all checked.
  for (const std::string& broken : {stream.substr(0, stream.size() / 2), std::string("junk")}) {
    SwapResult swap = ReplaceExecutable(target.string(), broken);
    EXPECT_EQ(swap.failure, SwapFailure::Write);
    EXPECT_NE(swap.error, "");
    EXPECT_EQ(ReadWholeFile(target), oldProgram);
    EXPECT_EQ(ModeOf(target), 0700u);
    EXPECT_FALSE(FileExists(NewExecutablePath(target.string())));
  }
}

TEST_F(ReplaceExecutableTest, AStaleNewFileFromAnEarlierRunIsReplaced) {
  // A leftover file at the new file's path does not block the swap and is gone afterwards.
  const String stale = NewExecutablePath(target.string());
  ASSERT_EQ(FilePutContents(stale, "half of an earlier attempt"), "");
  EXPECT_EQ(ReplaceExecutable(target.string(), Bzip2Compress(newProgram)).failure,
            SwapFailure::None);
  EXPECT_TRUE(ReadWholeFile(target) == newProgram);
  EXPECT_FALSE(FileExists(stale));
}

TEST_F(ReplaceExecutableTest, ATargetInAMissingFolderCannotBeCreated) {
  SwapResult swap =
      ReplaceExecutable((dir.Path() / "gone" / "Tidewell.exe").string(), Bzip2Compress(newProgram));
  EXPECT_EQ(swap.failure, SwapFailure::Create);
  EXPECT_NE(swap.error, "");
}

TEST(UpgradeCopyFile, ExistingFileIsMadeAfreshWithMode0755) {
  TempDir dir;
  const std::filesystem::path copy = dir.Path() / "Tidewell.exe.upgrade.exe";
  const std::filesystem::path source = dir.Path() / "Tidewell.exe";
  // The old copy is longer than "program". Reading back exactly "program" shows the file was
  // truncated, not overwritten in place.
  ASSERT_EQ(FilePutContents(copy.string(), "an old copy, longer than the program"), "");
  ASSERT_EQ(FilePutContents(source.string(), "program"), "");
  int to = CreateExecutableFile(copy.string());
  ASSERT_GE(to, 0);
  int from = ::open(source.c_str(), O_RDONLY);
  ASSERT_GE(from, 0);
  EXPECT_EQ(CopyFileBytes(from, to), "");
  ::close(from);
  ::close(to);
  EXPECT_EQ(ReadWholeFile(copy), "program");
  EXPECT_EQ(ModeOf(copy), 0755u);
}

TEST(UpgradeLockTest, OneHolderAtATime) {
  TempDir dir;
  const String executable = (dir.Path() / "Tidewell.exe").string();
  {
    // A wait of 0 tries once. The second lock waits 300 ms and gives up with an error naming the
    // lock's path. Leaving the block releases the first lock, so "again" gets it, and a lock in a
    // missing folder fails with an error.
    UpgradeLock first(executable, std::chrono::milliseconds(0));
    ASSERT_TRUE(first.Held()) << first.Error();
    EXPECT_EQ(first.Error(), "");
    UpgradeLock second(executable, std::chrono::milliseconds(300));
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), "另一个程序正在更新：" + UpgradeLock::PathFor(executable));
  }
  UpgradeLock again(executable, std::chrono::milliseconds(0));
  EXPECT_TRUE(again.Held());
  UpgradeLock nowhere((dir.Path() / "gone" / "Tidewell.exe").string(),
                      std::chrono::milliseconds(0));
  EXPECT_FALSE(nowhere.Held());
  EXPECT_NE(nowhere.Error(), "");
}
}  // namespace
