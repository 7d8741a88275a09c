// The self-upgrade as the seller's machine runs it: test copies of the program built as
// versions 2006 and 2007 with a throwaway key, in a temporary folder, against a loopback
// publisher. Each run follows every process it leads to (this test adopts the orphaned copy
// and new program as their subreaper), with their command-line words and exit codes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "app/upgrade/UpgradeBzip2.h"
#include "app/upgrade/UpgradeFile.h"
#include "app/upgrade/UpgradeLock.h"
#include "basekit/File.h"
#include "basekit/Hosts.h"
#include "platform/Process.h"
#include "tests/app/upgrade/UpgradeTestFiles.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/TempDir.h"

// The process environment, handed whole to each spawned program so that it sees the answer
// variable set just before the spawn.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The question as the test build logs it, with its line breaks written out as backslash sequences.
// Finding it in the log shows that the question was asked.
const char kQuestionLine[] =
    "question [自动更新] [新的版本已经下载完成，立即更新吗？\\r\\n\\r\\n【确定】立即重启程序，"
    "以完成更新\\r\\n【取消】下次启动程序时更新]";

// Writes a file and sets its permission bits. A failing ASSERT returns only from this helper, so
// the calling test goes on.
void writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  ASSERT_EQ(FilePutContents(path.string(), bytes), "");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One process of a run, as the test copy reported itself at its start.
struct Process {
  // Filled from the process's own start line, so the version and words are the strings it printed.
  pid_t pid = 0;
  std::string version;
  std::string words;
  // Stays -1 when this test never reaped the process.
  int exitCode = -1;  // 128 + signal when killed
};

struct RunRecord {
  std::vector<Process> processes;  // in the order they started
  std::string log;                 // standard output and error of all of them
};

// Every file of the folder with its bytes and mode.
std::map<std::string, std::pair<std::string, mode_t>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<std::string, mode_t>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = {ReadWholeFile(entry.path()), ModeOf(entry.path())};
  return files;
}

class UpgradeProcessesTest : public ::testing::Test {
 protected:
  // Makes this test process a subreaper. When the old program exits after starting the copy, the
  // copy and the program it starts are reparented here, so waitpid(-1) can reap them. Set once for
  // the whole suite.
  static void SetUpTestSuite() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

  // Each test begins with the publisher offering version 2006, equal to the installed program,
  // with an empty download, and the old program installed as an executable at the target.
  UpgradeProcessesTest() {
    publisher.RoutePublisher();
    publish("2006");
    writeFile(target, oldProgram, 0755);
  }

  // The publisher's version reply and download.
  void publish(const std::string& version, const std::string& release = "") {
    publisher.OnHost(kPublisherHost, "/", FakeReply::Raw(version));
    publisher.On("/down/Tidewell2014.exe.bz2", FakeReply::Raw(release, "application/octet-stream"));
  }

  // A release signed with the throwaway key, made by this process.
  std::string release(const std::string& stream, uint32_t version) {
    // Signed in this process with the throwaway secret key read from the test key file.
    return SignUpdate(stream, version, testSecretKey());
  }
  std::string releaseOf(const std::string& program, uint32_t version) {
    return release(Bzip2Compress(program), version);
  }
  // A release made by the signing tool.
  std::string signerRelease(const fs::path& program, const std::string& version) {
    // The tool writes into the log folder, overwriting the same file on each call, and the bytes
    // are read back after it has exited with 0.
    const fs::path out = logDir.Path() / "signed.bz2";
    ProcessStart started =
        StartProcess(UPGRADE_SIGNER, {"tidewell-signer", "sign", program.string(), version,
                                      UPGRADE_TEST_SECRET_KEY, out.string()});
    EXPECT_EQ(started.error, "");
    int status = 0;
    EXPECT_EQ(waitpid(started.pid, &status, 0), started.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ReadWholeFile(out);
  }
  static std::string testSecretKey() {
    // The secret key file's first line holds 64 key bytes as 128 hex digits.
    return *FromHex(FirstLine(ReadWholeFile(UPGRADE_TEST_SECRET_KEY)), 64);
  }
  static std::string testPublicKey() { return FirstLine(ReadWholeFile(UPGRADE_TEST_PUBLIC_KEY)); }

  // Starts the program with the argument list (args[0] is the name it sees) and waits until
  // it and every process it led to have ended. answer: the question's answer, or nullptr when
  // the main window never exists.
  RunRecord run(const fs::path& program, const std::vector<std::string>& args,
                const char* answer = nullptr) {
    // Each run writes to its own numbered log, which every process of the run shares.
    const fs::path logPath = logDir.Path() / ("run-" + std::to_string(++runs) + ".log");
    // O_APPEND lets the processes sharing this descriptor add their lines without overwriting each
    // other. O_CLOEXEC keeps the test's own descriptor out of the spawned program, which gets the
    // log only as its standard output and error.
    int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_GE(logFd, 0);
    // The program reads the answer from its environment. With no answer the variable is removed,
    // so a value from an earlier run is not inherited.
    if (answer) {
      setenv("TIDEWELL_TEST_ANSWER", answer, 1);
    } else {
      unsetenv("TIDEWELL_TEST_ANSWER");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so no process of the run reads from the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    // The working folder, with its instance lock, lies apart from the executable's.
    posix_spawn_file_actions_addchdir_np(&actions, work.Path().c_str());
    // posix_spawn takes writable char pointers, so the words are copied and argv points into the
    // copy, ending with a null pointer.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t first = -1;
    EXPECT_EQ(posix_spawn(&first, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(logFd);
    // Removed again at once: the spawned process already holds its environment, and later spawns
    // must not inherit the answer.
    unsetenv("TIDEWELL_TEST_ANSWER");

    std::map<pid_t, int> exitCodes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      int status = 0;
      // Reaps any child without blocking, including the orphans adopted as subreaper. A return of
      // 0 means some are still running.
      pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        // A normal exit gives its status; a signal gives 128 plus its number, so SIGKILL (9) is
        // recorded as 137.
        exitCodes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Goes straight back to reap any other process that has already ended.
        continue;
      }
      // ECHILD means no child of this process remains, so the run and every process it led to are
      // over.
      if (pid < 0 && errno == ECHILD) break;
      // After 60 seconds the test records the log so far and kills every process named in it, plus
      // the first one. The loop then goes on until they have been reaped.
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the run did not end:\n" << ReadWholeFile(logPath);
        for (const Process& p : parse(ReadWholeFile(logPath))) ::kill(p.pid, SIGKILL);
        ::kill(first, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Processes come in the order their start lines appear in the log. Each gets the exit code
    // reaped for its pid, or -1.
    RunRecord result{parse(ReadWholeFile(logPath)), ReadWholeFile(logPath)};
    for (Process& p : result.processes) p.exitCode = exitCodes.count(p.pid) ? exitCodes[p.pid] : -1;
    return result;
  }

  static std::vector<Process> parse(const std::string& log) {
    std::vector<Process> processes;
    // Matches the start line each test copy prints: the version digits, the pid and the words in
    // square brackets, which may be empty.
    static const std::regex line(R"(test program (\d+) pid (\d+) words \[([^\]]*)\])");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
      Process p;
      p.version = (*it)[1];
      p.pid = static_cast<pid_t>(std::stol((*it)[2]));
      p.words = (*it)[3];
      processes.push_back(p);
    }
    return processes;
  }

  // The three processes of a completed swap: old program, copy, new program.
  void expectSwap(const RunRecord& r, const std::string& oldWords = "") {
    // The copy reports version 2006 because it is the old executable. It gets upgrade2 and the
    // target path. The program it starts is the new one, with upgrade_finish. Afterwards the
    // target is the new executable, still with mode 0755.
    ASSERT_EQ(r.processes.size(), 3u) << r.log;
    EXPECT_EQ(r.processes[0].version, "2006");
    EXPECT_EQ(r.processes[0].words, oldWords);
    EXPECT_EQ(r.processes[0].exitCode, 0) << r.log;
    EXPECT_EQ(r.processes[1].version, "2006");  // a byte copy of the old program
    EXPECT_EQ(r.processes[1].words, "upgrade2 " + target.string());
    EXPECT_EQ(r.processes[1].exitCode, 0) << r.log;
    EXPECT_EQ(r.processes[2].version, "2007");
    EXPECT_EQ(r.processes[2].words, "upgrade_finish");
    EXPECT_EQ(r.processes[2].exitCode, 0) << r.log;
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print the executables' bytes.
    EXPECT_TRUE(ReadWholeFile(target) == newProgram);
    EXPECT_EQ(ModeOf(target), 0755u);
    for (const fs::path& leftover : {updateFile, copy, fs::path(target.string() + ".new")})
      EXPECT_FALSE(fs::exists(leftover)) << leftover;
    // The log must show that the update file and the copy were deleted, and that the new program
    // then made its normal start.
    EXPECT_TRUE(contains(r.log, "Delete:" + updateFile.string())) << r.log;
    EXPECT_TRUE(contains(r.log, "Delete:" + copy.string())) << r.log;
    EXPECT_TRUE(contains(r.log, "normal start 2007 words [upgrade_finish]")) << r.log;
  }

  FakeHttpsServer publisher;
  // dir holds the installed program and the files beside it. logDir holds the run logs and the
  // signing tool's output. work is the working folder each run starts in.
  TempDir dir;
  TempDir logDir;
  TempDir work;
  // Counts the runs so that each one has its own log file name.
  int runs = 0;
  const fs::path target = dir.Path() / "Tidewell.exe";
  // The update file and the copy are named by adding .bz2 and .upgrade.exe to the target's path,
  // as swapFiles lists too.
  const fs::path updateFile = dir.Path() / "Tidewell.exe.bz2";
  const fs::path copy = dir.Path() / "Tidewell.exe.upgrade.exe";
  const std::string oldProgram = ReadWholeFile(UPGRADE_PROGRAM_2006);
  const std::string newProgram = ReadWholeFile(UPGRADE_PROGRAM_2007);
};

TEST_F(UpgradeProcessesTest, OkInTheQuestionSwapsThroughAllThreeProcesses) {
  // The signing tool's output, served by the publisher, is what the program applies.
  publish("2007", signerRelease(UPGRADE_PROGRAM_2007, "2007"));
  // Answering "ok" to the question lets the swap go through.
  RunRecord r = run(target, {"Tidewell.exe"}, "ok");
  expectSwap(r);
  EXPECT_TRUE(contains(r.log, kQuestionLine)) << r.log;
  EXPECT_EQ(publisher.Count("/down/Tidewell2014.exe.bz2"), 1);
  // The old and the new program ask for the version; the copy starts no check of its own.
  EXPECT_EQ(publisher.Count("/"), 2);
}

TEST_F(UpgradeProcessesTest, ADownloadBeforeTheMainWindowIsAppliedAtTheNextStart) {
  // The single word "upgrade" applies a waiting update as a plain start does.
  for (const std::vector<std::string>& nextStart :
       {std::vector<std::string>{"Tidewell.exe"}, std::vector<std::string>{"x", "upgrade"}}) {
    writeFile(target, oldProgram, 0755);
    publish("2007", releaseOf(newProgram, 2007));
    // With no answer the main window never exists. The download completes and nothing is asked, so
    // the update file waits and the target is unchanged.
    RunRecord first = run(target, {"Tidewell.exe"});
    ASSERT_EQ(first.processes.size(), 1u) << first.log;
    EXPECT_EQ(first.processes[0].exitCode, 0);
    EXPECT_FALSE(contains(first.log, "question")) << first.log;
    EXPECT_TRUE(contains(first.log, "version check ended 2006")) << first.log;
    EXPECT_TRUE(fs::exists(updateFile));
    EXPECT_EQ(ReadWholeFile(target), oldProgram);

    publish("2007", releaseOf(newProgram, 2007));
    RunRecord second = run(target, nextStart);
    // With {"x", "upgrade"} the program sees the name x and the word "upgrade", which the swap's
    // first process must show as its words.
    expectSwap(second, nextStart.size() > 1 ? nextStart[1] : "");
    // Applied before any window: the old program never reached its normal start.
    EXPECT_FALSE(contains(second.log, "normal start 2006")) << second.log;
  }
}

TEST_F(UpgradeProcessesTest, CancelKeepsTheProgramRunningAndTheFileWaiting) {
  publish("2007", releaseOf(newProgram, 2007));
  RunRecord r = run(target, {"Tidewell.exe"}, "cancel");
  ASSERT_EQ(r.processes.size(), 1u) << r.log;
  EXPECT_EQ(r.processes[0].exitCode, 0);
  EXPECT_TRUE(contains(r.log, kQuestionLine)) << r.log;
  EXPECT_TRUE(contains(r.log, "version check ended 2006")) << r.log;
  EXPECT_EQ(ReadWholeFile(target), oldProgram);
  EXPECT_FALSE(fs::exists(copy));
  std::string waiting = ReadWholeFile(updateFile);
  // The waiting file is still a complete signed release that a running 2006 accepts.
  EXPECT_TRUE(VerifyUpdate(waiting, testPublicKey(), 2006).ok);
}

TEST_F(UpgradeProcessesTest, AWaitingFileThatFailsIsDeletedAndTheStartGoesOn) {
  const std::string good = signerRelease(UPGRADE_PROGRAM_2007, "2007");
  std::string badSignature = good;
  // One case flips a byte 20 from the end, inside the trailer, and another flips byte 100 of the
  // signed executable. Both expect the same reason as a file signed with another key.
  badSignature[good.size() - 20] = static_cast<char>(badSignature[good.size() - 20] ^ 0x01);
  std::string changedByte = good;
  changedByte[100] = static_cast<char>(changedByte[100] ^ 0x01);
  const UpdateKeyPair otherKey = MakeUpdateKeyPair();
  struct Case {
    const char* name;
    std::string file;
    std::string logged;
  };
  const Case cases[] = {
      {"bad signature", badSignature, "更新文件验证失败：签名无效"},
      {"one byte changed", changedByte, "更新文件验证失败：签名无效"},
      {"signed older version", releaseOf(newProgram, 2005),
       "更新文件验证失败：版本 2005 不高于当前版本 2006"},
      {"signed same version", releaseOf(newProgram, 2006),
       "更新文件验证失败：版本 2006 不高于当前版本 2006"},
      {"another key", SignUpdate(Bzip2Compress(newProgram), 2007, otherKey.secretKey),
       "更新文件验证失败：签名无效"},
      {"unsigned", Bzip2Compress(newProgram), "更新文件验证失败：没有发布者签名"},
      {"empty file", "", "文件 " + updateFile.string() + " 大小异常"},
  };
  for (const Case& c : cases) {
    // Each case plants the file and makes a plain start. In one process, the program must log the
    // reason, delete the file and start normally as 2006.
    writeFile(updateFile, c.file);
    RunRecord r = run(target, {"Tidewell.exe"});
    ASSERT_EQ(r.processes.size(), 1u) << c.name << "\n" << r.log;
    EXPECT_EQ(r.processes[0].exitCode, 0) << c.name;
    EXPECT_TRUE(contains(r.log, c.logged)) << c.name << "\n" << r.log;
    EXPECT_TRUE(contains(r.log, "normal start 2006 words []")) << c.name;
    EXPECT_FALSE(fs::exists(updateFile)) << c.name;
    EXPECT_FALSE(fs::exists(copy)) << c.name;
    EXPECT_EQ(ReadWholeFile(target), oldProgram) << c.name;
  }
}

TEST_F(UpgradeProcessesTest, ATruncatedStreamLeavesTheTargetAndStartsTheOldProgramAgain) {
  const std::string stream = Bzip2Compress(newProgram);
  // Half of the compressed stream, correctly signed, passes the check, so the failure only shows
  // when the copy unpacks it.
  writeFile(updateFile, release(stream.substr(0, stream.size() / 2), 2007));
  RunRecord r = run(target, {"Tidewell.exe"});
  ASSERT_EQ(r.processes.size(), 3u) << r.log;
  EXPECT_EQ(r.processes[0].exitCode, 0);
  EXPECT_EQ(r.processes[1].words, "upgrade2 " + target.string());
  // The copy exits 1 after logging a copy failure. It still starts the program at the target with
  // upgrade_finish, and that program reports 2006 because the target was never replaced.
  EXPECT_EQ(r.processes[1].exitCode, 1) << r.log;
  EXPECT_TRUE(contains(r.log, "复制文件失败")) << r.log;
  EXPECT_EQ(r.processes[2].version, "2006");
  EXPECT_EQ(r.processes[2].words, "upgrade_finish");
  EXPECT_EQ(r.processes[2].exitCode, 0);
  EXPECT_EQ(ReadWholeFile(target), oldProgram);
  EXPECT_EQ(ModeOf(target), 0755u);
  for (const fs::path& leftover : {updateFile, copy, fs::path(target.string() + ".new")})
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
}

// The leftovers that no completed or abandoned upgrade leaves behind.
std::vector<fs::path> swapFiles(const fs::path& target) {
  return {fs::path(target.string() + ".bz2"), fs::path(target.string() + ".upgrade.exe"),
          fs::path(target.string() + ".new"), fs::path(target.string() + ".old")};
}

const char kNotExecutableLine[] = "新程序不是本平台的可执行文件：";

TEST_F(UpgradeProcessesTest, AGenuineReleaseThatIsNoProgramLeavesTheOldOneRunning) {
  // Each is a correctly signed release, but none is an executable for this platform.
  const std::pair<const char*, std::string> programs[] = {
      {"empty", ""},
      {"1 MiB of zeros", std::string(1 << 20, '\0')},
      {"shell script", "#!/bin/sh\necho started\n"},
  };
  for (const auto& [name, program] : programs) {
    // Waiting at the start, and downloaded with OK in the question: the program goes on.
    for (const char* answer : {static_cast<const char*>(nullptr), "ok"}) {
      if (answer) {
        publish("2007", releaseOf(program, 2007));
      } else {
        publish("2006");
        writeFile(updateFile, releaseOf(program, 2007));
      }
      RunRecord r = run(target, {"Tidewell.exe"}, answer);
      ASSERT_EQ(r.processes.size(), 1u) << name << "\n" << r.log;
      EXPECT_EQ(r.processes[0].exitCode, 0) << name;
      EXPECT_TRUE(contains(r.log, kNotExecutableLine)) << name << "\n" << r.log;
      EXPECT_TRUE(contains(r.log, "normal start 2006 words []")) << name;
      EXPECT_TRUE(contains(r.log, "version check ended 2006")) << name;
      // The question is logged only in the download case.
      EXPECT_EQ(contains(r.log, kQuestionLine), answer != nullptr) << name;
      EXPECT_EQ(ReadWholeFile(target), oldProgram) << name;
      for (const fs::path& leftover : swapFiles(target))
        EXPECT_FALSE(fs::exists(leftover)) << name << " " << leftover;
    }
  }
}

TEST_F(UpgradeProcessesTest, TheCopyChecksTheNewProgramBeforeTheSwap) {
  // The copy is started directly with the target path, in the form the old program would use, to
  // show that the copy also checks the new program itself.
  writeFile(copy, oldProgram, 0755);
  writeFile(updateFile, releaseOf(std::string(1 << 20, '\0'), 2007));
  // args[0] "upgrade" is the name the copy sees, so its words are upgrade2 and the target.
  RunRecord r = run(copy, {"upgrade", "upgrade2", target.string()});
  // The two processes are the copy, which exits 1, and the old program it starts again.
  ASSERT_EQ(r.processes.size(), 2u) << r.log;
  EXPECT_EQ(r.processes[0].exitCode, 1) << r.log;
  EXPECT_TRUE(contains(r.log, kNotExecutableLine)) << r.log;
  EXPECT_EQ(r.processes[1].version, "2006");
  EXPECT_EQ(r.processes[1].words, "upgrade_finish");
  EXPECT_EQ(r.processes[1].exitCode, 0);
  EXPECT_EQ(ReadWholeFile(target), oldProgram);
  EXPECT_EQ(ModeOf(target), 0755u);
  for (const fs::path& leftover : swapFiles(target)) EXPECT_FALSE(fs::exists(leftover)) << leftover;
}

// The program with the last letter of its interpreter's path changed: the kernel cannot start
// it. Empty when the program names no interpreter (a 64-bit little-endian ELF is read).
std::string withMissingInterpreter(std::string program) {
  // Reads an unsigned little-endian number of the given byte count at an offset, starting from its
  // last, most significant byte. For example, the bytes 0x38 0x00 give 0x38.
  auto number = [&program](std::size_t at, std::size_t bytes) {
    uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<uint8_t>(program[at + i]);
    return static_cast<std::size_t>(value);
  };
  // Bytes 4 and 5 of the ELF identification are the class and the data encoding, where 2 and 1
  // mean 64-bit and little-endian. Anything shorter than the 64-byte ELF64 header is refused.
  if (program.size() < 64 || program[4] != 2 || program[5] != 1) return "";
  // These are the ELF64 header's program header table offset, entry size and entry count, at
  // offsets 32, 54 and 56.
  const std::size_t headers = number(32, 8), size = number(54, 2), count = number(56, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = headers + i * size;
    if (number(at, 4) != 3) continue;  // PT_INTERP
    // p_offset lies 8 bytes into a 64-bit program header. The interpreter path runs from there to
    // its terminating null.
    const std::size_t end = program.find('\0', number(at + 8, 8));  // at p_offset
    if (end == std::string::npos) return "";
    // The character before the terminating null is swapped between X and Y, so the path changes
    // whatever that letter was.
    program[end - 1] = program[end - 1] == 'X' ? 'Y' : 'X';
    return program;
  }
  return "";
}

TEST_F(UpgradeProcessesTest, ANewProgramThatDoesNotStartIsReplacedByTheOldOneAgain) {
  struct Case {
    const char* name;
    std::string program;
    bool crashesInItsWindow;  // the genuine new program, which dies before its window is up
  };
  const Case cases[] = {
      // Runs, but never says that it has started (another program altogether).
      {"another program", ReadWholeFile("/bin/true"), false},
      {"interpreter missing", withMissingInterpreter(newProgram), false},
      {"cut short", newProgram.substr(0, 64 << 10), false},
      // Gets through the upgrade handling, then aborts in its window start-up.
      {"crash in the window start-up", newProgram, true},
  };
  for (const auto& [name, program, crashes] : cases) {
    // Guards against withMissingInterpreter returning an empty string for a build that names no
    // interpreter.
    ASSERT_FALSE(program.empty()) << name;
    writeFile(target, oldProgram, 0755);
    writeFile(updateFile, releaseOf(program, 2007));
    // The crash variable is set only for this run and removed right after it.
    if (crashes) setenv("TIDEWELL_TEST_CRASH_IN_WINDOW", "2007", 1);
    RunRecord r = run(target, {"Tidewell.exe"});
    unsetenv("TIDEWELL_TEST_CRASH_IN_WINDOW");
    // A new program that never prints its start line leaves three parsed processes: the old
    // program, the copy and the restored old program. The crashing one prints its line first,
    // which makes four.
    ASSERT_EQ(r.processes.size(), crashes ? 4u : 3u) << name << "\n" << r.log;
    EXPECT_EQ(r.processes[0].exitCode, 0) << name;
    EXPECT_EQ(r.processes[1].words, "upgrade2 " + target.string()) << name;
    // In every case the copy exits 1 and logs that it restored the old program at the target.
    EXPECT_EQ(r.processes[1].exitCode, 1) << name << "\n" << r.log;
    EXPECT_TRUE(contains(r.log, "新程序没有运行起来，已恢复原来的程序： " + target.string()))
        << name << "\n" << r.log;
    if (crashes) {
      EXPECT_EQ(r.processes[2].version, "2007") << name;
      EXPECT_TRUE(contains(r.log, "window start-up fails 2007")) << name << "\n" << r.log;
      // The copy saw it end (the copy, its parent, waited for it).
      EXPECT_TRUE(contains(r.log, "启动处理，结果： 程序被信号 " + std::to_string(SIGABRT) + " 结束"))
          << name << "\n" << r.log;
    }
    // The old program, back in its place, started as after an upgrade.
    const Process& restored = r.processes.back();
    EXPECT_EQ(restored.version, "2006") << name;
    EXPECT_EQ(restored.words, "upgrade_finish") << name;
    EXPECT_EQ(restored.exitCode, 0) << name;
    EXPECT_TRUE(contains(r.log, "normal start 2006 words [upgrade_finish]")) << name;
    EXPECT_EQ(ReadWholeFile(target), oldProgram) << name;
    EXPECT_EQ(ModeOf(target), 0755u) << name;
    for (const fs::path& leftover : swapFiles(target))
      EXPECT_FALSE(fs::exists(leftover)) << name << " " << leftover;
  }
}

TEST_F(UpgradeProcessesTest, AFifoOrALinkAtTheUpdateFileHoldsNothingUp) {
  const fs::path genuine = logDir.Path() / "genuine.bz2";
  writeFile(genuine, releaseOf(newProgram, 2007));
  const std::string genuineBytes = ReadWholeFile(genuine);
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(updateFile.c_str(), 0600), 0); }},
      {"link to a release", [&] { fs::create_symlink(genuine, updateFile); }},
  };
  for (const auto& [name, plant] : plants) {
    // Removed first, so each plant starts with no file at that name.
    fs::remove(updateFile);
    plant();
    RunRecord r = run(target, {"Tidewell.exe"});
    ASSERT_EQ(r.processes.size(), 1u) << name << "\n" << r.log;
    EXPECT_EQ(r.processes[0].exitCode, 0) << name;
    // The open failure names the file, and the system's text tells the cases apart: "not a regular
    // file" for the FIFO, and the ELOOP text for the link.
    EXPECT_TRUE(contains(r.log, "打开文件 " + updateFile.string() + " 失败")) << name << r.log;
    EXPECT_TRUE(contains(r.log, name == std::string("fifo") ? "not a regular file"
                                                            : "Too many levels of symbolic links"))
        << name << r.log;
    EXPECT_TRUE(contains(r.log, "normal start 2006 words []")) << name;
    EXPECT_EQ(ReadWholeFile(target), oldProgram) << name;
    EXPECT_FALSE(fs::exists(copy)) << name;
  }
  // The release the link pointed at is never changed or removed.
  EXPECT_EQ(ReadWholeFile(genuine), genuineBytes);
}

TEST_F(UpgradeProcessesTest, TheDownloadTakesTheNameOfALinkOrAFifoWithoutFollowingIt) {
  const std::string download = releaseOf(newProgram, 2007);
  // More than a pipe holds: a writer into a FIFO at the name would wait for ever.
  ASSERT_GT(download.size(), std::size_t{1} << 20);
  publish("2007", download);
  const fs::path elsewhere = logDir.Path() / "someone-else.bin";
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"link to another file", [&] { fs::create_symlink(elsewhere, updateFile); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(updateFile.c_str(), 0600), 0); }},
  };
  for (const auto& [name, plant] : plants) {
    // Rewritten on each iteration, so each case checks that this file itself is left untouched.
    writeFile(elsewhere, "someone else's file");
    fs::remove(updateFile);
    plant();
    RunRecord r = run(target, {"Tidewell.exe"});
    ASSERT_EQ(r.processes.size(), 1u) << name << "\n" << r.log;
    EXPECT_EQ(r.processes[0].exitCode, 0) << name;
    EXPECT_TRUE(contains(r.log, "Have Created File: " + updateFile.string())) << name << r.log;
    EXPECT_TRUE(contains(r.log, "version check ended 2006")) << name << r.log;
    // Read only as a regular file: opening a FIFO left there would wait for a writer.
    const bool replaced = fs::is_regular_file(fs::symlink_status(updateFile));
    EXPECT_TRUE(replaced) << name;
    if (replaced) {
      EXPECT_TRUE(ReadWholeFile(updateFile) == download) << name;
    }
    // The file the link pointed at keeps its bytes, because the download replaced the link itself.
    EXPECT_TRUE(ReadWholeFile(elsewhere) == "someone else's file") << name;
    EXPECT_EQ(ReadWholeFile(target), oldProgram) << name;
  }
}

// In each case the copy is started by the name "upgrade" and finds a signed newer release waiting
// beside it.
TEST_F(UpgradeProcessesTest, TheCopyWithoutAPathChangesNoFile) {
  writeFile(updateFile, releaseOf(newProgram, 2007));
  writeFile(copy, oldProgram, 0755);
  // "upgrade2" alone applies the copy's own waiting update (there is none); after "upgrade"
  // the word "upgrade2" needs the path as the third word.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"upgrade", "upgrade2"}, 0},
      {{"upgrade", "upgrade", "upgrade2"}, 1},
  };
  for (const auto& [args, exitCode] : cases) {
    auto before = snapshot(dir.Path());
    RunRecord r = run(copy, args);
    ASSERT_EQ(r.processes.size(), 1u) << r.log;
    EXPECT_EQ(r.processes[0].exitCode, exitCode) << r.log;
    // In both cases the folder, including the waiting update and the copy, is the same afterwards.
    EXPECT_TRUE(snapshot(dir.Path()) == before) << r.log;
  }
}

TEST_F(UpgradeProcessesTest, TheCopyRefusesATargetOtherThanItsOwnProgram) {
  const fs::path other = dir.Path() / "Other.exe";
  writeFile(other, "another program", 0755);
  // A genuine signed release waits beside the other program, so only the refusal keeps it from
  // being applied.
  writeFile(dir.Path() / "Other.exe.bz2", releaseOf(newProgram, 2007));
  writeFile(copy, oldProgram, 0755);
  auto before = snapshot(dir.Path());
  RunRecord r = run(copy, {"upgrade", "upgrade2", other.string()});
  ASSERT_EQ(r.processes.size(), 1u) << r.log;
  EXPECT_EQ(r.processes[0].exitCode, 1);
  EXPECT_TRUE(contains(r.log, "拒绝更新： " + other.string())) << r.log;
  EXPECT_TRUE(snapshot(dir.Path()) == before);
}

TEST_F(UpgradeProcessesTest, AHyphenGivesTheUsageNoteAndExitCode2) {
  writeFile(updateFile, releaseOf(newProgram, 2007));
  for (const char* word : {"-x", "--help"}) {
    auto before = snapshot(dir.Path());
    RunRecord r = run(target, {"Tidewell.exe", word});
    ASSERT_EQ(r.processes.size(), 1u) << r.log;
    // Exit 2 with the usage note, with no normal start, and the waiting update left in place.
    EXPECT_EQ(r.processes[0].exitCode, 2) << word;
    EXPECT_TRUE(contains(r.log, "usage: tidewell")) << r.log;
    EXPECT_FALSE(contains(r.log, "normal start")) << r.log;
    EXPECT_TRUE(snapshot(dir.Path()) == before) << word;
  }
}

TEST_F(UpgradeProcessesTest, TwoProgramsCannotUpgradeAtOnce) {
  writeFile(updateFile, releaseOf(newProgram, 2007));
  // The test takes the upgrade lock for the target itself, with a zero timeout, to stand for
  // another program in the middle of an upgrade.
  UpgradeLock otherUpgrade(target.string(), std::chrono::milliseconds(0));
  ASSERT_TRUE(otherUpgrade.Held());
  RunRecord r = run(target, {"Tidewell.exe"});
  ASSERT_EQ(r.processes.size(), 1u) << r.log;
  // The program logs that another program is upgrading, then starts normally as 2006 and leaves
  // the update for a later start.
  EXPECT_EQ(r.processes[0].exitCode, 0);
  EXPECT_TRUE(contains(r.log, "另一个程序正在更新：")) << r.log;
  EXPECT_TRUE(contains(r.log, "normal start 2006 words []")) << r.log;
  EXPECT_TRUE(fs::exists(updateFile));  // waits for the next start
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadWholeFile(target), oldProgram);
}
}  // namespace
