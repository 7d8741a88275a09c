#include "basekit/File.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fakes/TempDir.h"

namespace {
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  return bytes;
}

// Whether a file being written (not yet renamed to its name) is left in the folder.
bool HasPartFile(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".part-") != std::string::npos) return true;
  }
  return false;
}

class FilePutContentsTest : public testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path file = dir.Path() / "update.bin";
};

TEST_F(FilePutContentsTest, ReplacesALongerFileWithExactlyTheNewBytes) {
  ASSERT_EQ(FilePutContents(file.string(), "a much longer old content"), "");
  ASSERT_EQ(FilePutContents(file.string(), "new"), "");
  EXPECT_EQ(ReadAll(file), "new");
}

TEST_F(FilePutContentsTest, WritesAnEmptyFileForNoBytes) {
  ASSERT_EQ(FilePutContents(file.string(), "old"), "");
  ASSERT_EQ(FilePutContents(file.string(), ""), "");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(FilePutContentsTest, KeepsEveryByteOfBinaryContent) {
  std::string bytes = Pattern(3 << 20);
  ASSERT_EQ(FilePutContents(file.string(), bytes), "");
  EXPECT_EQ(ReadAll(file), bytes);
}

TEST_F(FilePutContentsTest, CreatesANormalWritableFile) {
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(FilePutContents(file.string(), "x"), "");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FilePutContentsTest, FailsWithoutCreatingAnythingWhereNoFileCanBe) {
  std::filesystem::path missing = dir.Path() / "no-such-folder" / "update.bin";
  EXPECT_NE(FilePutContents(missing.string(), "x"), "");
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

  std::filesystem::create_directory(file);
  EXPECT_NE(FilePutContents(file.string(), "x"), "");
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

// The file size limit makes the kernel store only part of a write: that must be a failure.
TEST_F(FilePutContentsTest, AWriteCutShortIsAFailure) {
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  String error = FilePutContents(file.string(), Pattern(10000));

  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_NE(error, "");
  EXPECT_EQ(std::filesystem::file_size(file), 4096u);
}

void Interrupted(int) {}

// Signals without restart cut a blocked pipe write short or fail it with EINTR; the writer
// must carry on until every byte has gone through.
TEST_F(FilePutContentsTest, CarriesOnAfterInterruptedAndPartialWrites) {
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  struct sigaction interrupt {
  }, previous{};
  interrupt.sa_handler = Interrupted;  // no SA_RESTART
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);

  std::string received;
  std::thread reader([&] {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
    close(fd);
  });
  std::atomic<bool> done{false};
  pthread_t writer = pthread_self();
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::yield();
    }
  });

  std::string bytes = Pattern(4 << 20);
  String error = FilePutContents(file.string(), bytes);
  done = true;
  interrupter.join();
  reader.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(error, "");
  EXPECT_TRUE(received == bytes) << "received " << received.size() << " of " << bytes.size();
}
// Whatever stands at the name is replaced by a new regular file, never followed, written or
// waited on; nothing but the name is left.
TEST_F(FilePutContentsTest, ReplacingTakesTheNameOfWhateverStandsThere) {
  const std::filesystem::path elsewhere = dir.Path() / "elsewhere.bin";
  const std::string bytes = Pattern(1 << 20);  // more than a pipe holds
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"nothing", [] {}},
      {"an older file", [&] { ASSERT_EQ(FilePutContents(file.string(), "older"), ""); }},
      {"a link to another file", [&] { std::filesystem::create_symlink(elsewhere, file); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(dir.Path() / "none", file); }},
      {"a fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& [name, plant] : plants) {
    std::filesystem::remove(file);
    ASSERT_EQ(FilePutContents(elsewhere.string(), "someone else's"), "");
    plant();
    ASSERT_EQ(FileReplaceContents(file.string(), bytes), "") << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << name;
    EXPECT_TRUE(ReadAll(file) == bytes) << name;
    EXPECT_EQ(ReadAll(elsewhere), "someone else's") << name;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none")) << name;
    EXPECT_FALSE(HasPartFile(dir.Path())) << name;
  }
}

TEST_F(FilePutContentsTest, ReplacingFailsWithoutALeftoverWhereNoFileCanTakeTheName) {
  std::filesystem::create_directory(file);
  EXPECT_NE(FileReplaceContents(file.string(), "x"), "");
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_FALSE(HasPartFile(dir.Path()));
  const std::filesystem::path missing = dir.Path() / "no-such-folder" / "update.bin";
  EXPECT_NE(FileReplaceContents(missing.string(), "x"), "");
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

// A writer that ends in the middle of its write (the disk full, or the process killed) leaves
// the name as it was and nothing beside it: a download cut short must not pile up in the
// folder. The file size limit cuts the write; its signal, left at its default, kills the
// writer right there.
TEST_F(FilePutContentsTest, AWriterEndedInItsWriteLeavesOnlyTheOldName) {
  const std::pair<const char*, void (*)(int)> endings[] = {
      {"the disk full", SIG_IGN},
      {"the writer killed", SIG_DFL},
  };
  for (const auto& [name, action] : endings) {
    ASSERT_EQ(FilePutContents(file.string(), "older"), "");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit noCore {
        0, 0
      };
      setrlimit(RLIMIT_CORE, &noCore);
      signal(SIGXFSZ, action);
      const struct rlimit limited {
        4096, 4096
      };
      setrlimit(RLIMIT_FSIZE, &limited);
      _exit(FileReplaceContents(file.string(), Pattern(1 << 20)).empty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (action == SIG_IGN) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << name;
    }
    EXPECT_EQ(ReadAll(file), "older") << name;
    EXPECT_FALSE(HasPartFile(dir.Path())) << name;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      EXPECT_EQ(entry.path(), file) << name;
    }
  }
}
}  // namespace
