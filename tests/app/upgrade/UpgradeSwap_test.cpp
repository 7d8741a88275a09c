// The swap's file work: bzip2 streams decompressed into the new executable (whole, damaged,
// cut short, too large), the target replaced only by a whole new program of this platform with
// mode 0755 while the old one is kept beside it and can be put back, the upgrade copy's file,
// and the lock that keeps two upgrades apart (never through a symbolic link).
#include "app/upgrade/UpgradeSwap.h"

#include <gtest/gtest.h>
#include <elf.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/upgrade/UpgradeBzip2.h"
#include "app/upgrade/UpgradeLock.h"
#include "basekit/File.h"
#include "platform/ExecutableFormat.h"
#include "tests/app/upgrade/UpgradeTestFiles.h"
#include "tests/fakes/TempDir.h"

namespace {
// Bytes that compress poorly enough to span several output pieces.
std::string programBytes(std::size_t size) {
  // Fills the string from a xorshift generator with a fixed seed, so every run builds the same
  // bytes.
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // About one byte in seven takes the generator's low byte, the rest are 'a', 'b' or 'c'. The
    // mix is neither a single repeated byte nor uniform noise.
    c = static_cast<char>(x % 7 == 0 ? x : 'a' + x % 3);
  }
  return bytes;
}

// What one decompression gave: the decompressor's result and whatever bytes reached the output
// file.
struct Unpacked {
  Bunzip2Result result;
  std::string bytes;
};

// Decompresses into a fresh file opened for writing with mode 0600 and truncated. The file is read
// back even after an error, so callers can see how much was written before a refusal. The cap
// defaults to the largest executable the swap accepts.
Unpacked unpack(std::string_view stream, std::size_t cap = kMaxExecutableBytes) {
  TempDir dir;
  const std::filesystem::path out = dir.Path() / "out";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  Unpacked unpacked{Bunzip2ToFile(stream, fd, cap), ""};
  ::close(fd);
  // Read before the temporary folder leaves scope at the end of the function.
  unpacked.bytes = ReadWholeFile(out);
  return unpacked;
}

TEST(UpgradeBzip2, StreamsComeBackWhole) {
  // 3 << 20 is 3 MiB of output, enough to span several output pieces.
  const std::string big = programBytes(3 << 20);
  // A single byte, 100000 copies of one byte, and the 3 MiB of mixed bytes.
  for (const std::string& bytes : {std::string("x"), std::string(100000, 'z'), big}) {
    Unpacked unpacked = unpack(Bzip2Compress(bytes));
    EXPECT_TRUE(unpacked.result.setUp);
    EXPECT_EQ(unpacked.result.error, "") << bytes.size();
    // Comparing as a bool keeps a failure from printing megabytes of string.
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
  // XOR with 0x55 flips four bits of the middle byte.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  // setUp stays true in every case: a bad stream is reported through error, not as a failure to
  // start.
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
    EXPECT_TRUE(unpacked.result.setUp) << name;
    EXPECT_NE(unpacked.result.error, "") << name;
  }
}

// A cap equal to the 1 MiB output passes. One byte less is refused, and the file then holds less
// than the whole output, so nothing is written past the cap.
TEST(UpgradeBzip2, OutputAboveTheCapIsRefused) {
  const std::string stream = Bzip2Compress(std::string(1 << 20, 'a'));
  EXPECT_EQ(unpack(stream, 1 << 20).result.error, "");
  Unpacked capped = unpack(stream, (1 << 20) - 1);
  EXPECT_NE(capped.result.error, "");
  EXPECT_LT(capped.bytes.size(), std::size_t(1 << 20));
}

class ReplaceExecutableTest : public ::testing::Test {
 protected:
  // The old program gets mode 0700, so the tests can tell its mode apart from the 0755 a new
  // program gets.
  ReplaceExecutableTest() {
    EXPECT_EQ(FilePutContents(target.string(), oldProgram), "");
    ::chmod(target.c_str(), 0700);
  }
  TempDir dir;
  std::filesystem::path target = dir.Path() / "Tidewell.exe";
  SwapResult replace(const std::string& stream) {
    // The running program's own header is the pattern a new file must match to count as a program
    // of this platform.
    return ReplaceExecutable(target.string(), stream, OwnExecutableHead());
  }
  std::string old() const { return OldExecutablePath(target.string()); }

  std::string oldProgram = "the old program";
  // A program of this platform as far as its header goes.
  std::string newProgram = OwnExecutableHead() + programBytes(500000);
};

TEST_F(ReplaceExecutableTest, TheTargetBecomesTheWholeNewProgramWithMode0755) {
  ::umask(077);
  SwapResult swap = replace(Bzip2Compress(newProgram));
  ::umask(022);
  EXPECT_EQ(swap.failure, SwapFailure::None);
  EXPECT_EQ(swap.error, "");
  EXPECT_TRUE(ReadWholeFile(target) == newProgram);
  EXPECT_EQ(ModeOf(target), 0755u);
  EXPECT_FALSE(FileExists(NewExecutablePath(target.string())));
}

TEST_F(ReplaceExecutableTest, TheOldProgramIsKeptUntilItIsPutBack) {
  ASSERT_EQ(replace(Bzip2Compress(newProgram)).failure, SwapFailure::None);
  EXPECT_EQ(ReadWholeFile(old()), oldProgram);
  // The kept copy keeps the old program's 0700 mode, and the restore brings that mode back to the
  // target.
  EXPECT_EQ(ModeOf(old()), 0700u);
  EXPECT_EQ(RestoreExecutable(target.string()), "");
  EXPECT_EQ(ReadWholeFile(target), oldProgram);
  EXPECT_EQ(ModeOf(target), 0700u);
  EXPECT_FALSE(FileExists(old()));
  // Nothing kept, nothing to put back.
  EXPECT_NE(RestoreExecutable(target.string()), "");
  EXPECT_EQ(ReadWholeFile(target), oldProgram);
}

TEST_F(ReplaceExecutableTest, ANewFileThatIsNoProgramOfThisPlatformIsRefusedBeforeTheSwap) {
  const std::string own = OwnExecutableHead();
  // Builds a copy of the own header that differs in one byte, followed by 1000 bytes.
  auto changed = [&own](std::size_t at, char value) {
    std::string head = own;
    head[at] = value;
    return head + programBytes(1000);
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"zeros", std::string(1 << 20, '\0')},
      {"shell script", "#!/bin/sh\necho hello\n"},
      {"header cut short", own.substr(0, 30)},
      {"other class", changed(EI_CLASS, own[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64)},
      {"other byte order", changed(EI_DATA, own[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB)},
      {"other machine", changed(offsetof(Elf64_Ehdr, e_machine), static_cast<char>(own[18] ^ 0x40))},
      {"object file", changed(offsetof(Elf64_Ehdr, e_type), ET_REL)},
      {"core file", changed(offsetof(Elf64_Ehdr, e_type), ET_CORE)},
  };
  for (const auto& [name, bytes] : cases) {
    SwapResult swap = replace(Bzip2Compress(bytes));
    // Every refusal leaves the target's bytes and mode untouched. It also leaves neither a new
    // file nor a kept old copy behind.
    EXPECT_EQ(swap.failure, SwapFailure::NotExecutable) << name;
    EXPECT_NE(swap.error, "") << name;
    EXPECT_EQ(ReadWholeFile(target), oldProgram) << name;
    EXPECT_EQ(ModeOf(target), 0700u) << name;
    EXPECT_FALSE(FileExists(NewExecutablePath(target.string()))) << name;
    EXPECT_FALSE(FileExists(old())) << name;
  }
}

TEST_F(ReplaceExecutableTest, AFailedDecompressionLeavesTheTargetAsItWas) {
  const std::string stream = Bzip2Compress(newProgram);
  for (const std::string& broken : {stream.substr(0, stream.size() / 2), std::string("junk")}) {
    SwapResult swap = replace(broken);
    // A stream that fails to decompress is reported as a Write failure, not as NotExecutable.
    EXPECT_EQ(swap.failure, SwapFailure::Write);
    EXPECT_NE(swap.error, "");
    EXPECT_EQ(ReadWholeFile(target), oldProgram);
    EXPECT_EQ(ModeOf(target), 0700u);
    EXPECT_FALSE(FileExists(NewExecutablePath(target.string())));
  }
}

// A leftover file at the new program's path is overwritten, and it is gone once the swap succeeds.
TEST_F(ReplaceExecutableTest, AStaleNewFileFromAnEarlierRunIsReplaced) {
  const String stale = NewExecutablePath(target.string());
  ASSERT_EQ(FilePutContents(stale, "half of an earlier attempt"), "");
  EXPECT_EQ(replace(Bzip2Compress(newProgram)).failure, SwapFailure::None);
  EXPECT_TRUE(ReadWholeFile(target) == newProgram);
  EXPECT_FALSE(FileExists(stale));
}

TEST_F(ReplaceExecutableTest, ATargetInAMissingFolderCannotBeCreated) {
  SwapResult swap = ReplaceExecutable((dir.Path() / "gone" / "Tidewell.exe").string(),
                                      Bzip2Compress(newProgram), OwnExecutableHead());
  // A target folder that does not exist makes the swap fail at creating the new file.
  EXPECT_EQ(swap.failure, SwapFailure::Create);
  EXPECT_NE(swap.error, "");
}

TEST(UpgradeCopyFile, ExistingFileIsMadeAfreshWithMode0755) {
  TempDir dir;
  const std::filesystem::path copy = dir.Path() / "Tidewell.exe.upgrade.exe";
  const std::filesystem::path source = dir.Path() / "Tidewell.exe";
  // The existing copy is longer than the source. The result below holds only "program", so the
  // copy is truncated rather than overwritten in place.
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
    // A zero wait takes the lock at once or not at all.
    UpgradeLock first(executable, std::chrono::milliseconds(0));
    ASSERT_TRUE(first.Held()) << first.Error();
    EXPECT_EQ(first.Error(), "");
    // The second holder waits 300 ms, then gives up with a message naming the lock file's path.
    UpgradeLock second(executable, std::chrono::milliseconds(300));
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), "另一个程序正在更新：" + UpgradeLock::PathFor(executable));
  }
  // Leaving the inner scope released the first lock, so the lock can be taken again.
  UpgradeLock again(executable, std::chrono::milliseconds(0));
  EXPECT_TRUE(again.Held());
  // A lock file in a missing folder cannot be opened, so the lock is not held and an error is
  // given.
  UpgradeLock nowhere((dir.Path() / "gone" / "Tidewell.exe").string(),
                      std::chrono::milliseconds(0));
  EXPECT_FALSE(nowhere.Held());
  EXPECT_NE(nowhere.Error(), "");
}

TEST(UpgradeLockTest, ASymbolicLinkAtTheLockFileIsNotFollowed) {
  TempDir dir;
  const String executable = (dir.Path() / "Tidewell.exe").string();
  const std::filesystem::path elsewhere = dir.Path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const std::filesystem::path planted = elsewhere / "planted";
  const std::filesystem::path existing = elsewhere / "existing";
  ASSERT_EQ(FilePutContents(existing.string(), "someone's file"), "");
  ::chmod(existing.c_str(), 0644);
  for (const std::filesystem::path& pointee : {planted, existing}) {
    // Removing the link first lets create_symlink succeed on the second pass.
    std::filesystem::remove(UpgradeLock::PathFor(executable));
    std::filesystem::create_symlink(pointee, UpgradeLock::PathFor(executable));
    UpgradeLock lock(executable, std::chrono::milliseconds(0));
    // A link to a missing file and a link to an existing file are both refused when opening, with
    // an error containing "open ".
    EXPECT_FALSE(lock.Held()) << pointee;
    EXPECT_NE(lock.Error().find("open "), std::string::npos) << lock.Error();
  }
  // The link's target was never created, and the existing file keeps its bytes and its 0644 mode.
  EXPECT_FALSE(std::filesystem::exists(planted));
  EXPECT_EQ(ReadWholeFile(existing), "someone's file");
  EXPECT_EQ(ModeOf(existing), 0644u);
}
}  // namespace
