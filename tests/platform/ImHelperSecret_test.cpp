/*
 * Tests EnsureImHelperSecret, reached through an ImHelperFolder built on a path and a shared
 * problem string. In a sound folder it writes a secret line to the secret file and leaves the file
 * 0600 and the folder 0700, whatever the umask. Later calls return the same secret. A file others
 * could read, a folder others could write, malformed content, a link, or a pipe or foreign
 * directory planted at the file or its .new name gets a fresh regular file instead. A folder that
 * is a link, is missing or belongs to another user gets no secret, and problem names the cause and
 * the mending command.
 */
#include "platform/ImHelperSecret.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ImHelperProtocol.h"
#include "tests/fakes/ForeignListener.h"
#include "tests/fakes/TempDir.h"

namespace fs = std::filesystem;

namespace {
// Builds the folder object first; both it and EnsureImHelperSecret may write into problem.
std::optional<std::string> EnsureIn(const fs::path& path, std::string& problem) {
  ImHelperFolder folder(path.string(), problem);
  return EnsureImHelperSecret(folder, problem);
}

// Uses lstat, so a link reports its own mode. It keeps the set-id and sticky bits, so any extra
// bit fails a comparison with 0600 or 0700.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Returns the first line without its newline, the form in which a written secret is compared.
std::string Content(const fs::path& path) {
  std::string line;
  std::getline(std::ifstream(path), line);
  return line;
}

class ImHelperSecretTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = dir.Path() / "Tidewell";
    fs::create_directory(folder);
    file = folder / imhelper::kSecretFileName;
  }
  std::optional<std::string> Ensure() { return EnsureIn(folder, problem); }

  TempDir dir;
  fs::path folder, file;
  std::string problem;
};

TEST_F(ImHelperSecretTest, ASecretIsMadeForTheUserAloneWhateverTheUmask) {
  // With the umask cleared and the folder opened to all, the 0600 and 0700 checked below can only
  // come from the code tightening them.
  mode_t previous = umask(0);
  fs::permissions(folder, fs::perms::all);
  std::optional<std::string> secret = Ensure();
  umask(previous);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(imhelper::IsSecret(*secret));
  EXPECT_EQ(Content(file), *secret);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(Ensure(), secret) << "kept for later connections";
  // The temporary .new name must not be left behind.
  EXPECT_FALSE(fs::exists(folder / (std::string(imhelper::kSecretFileName) + ".new")));
}

struct Untrusted {
  const char* name;
  std::function<void(const fs::path& folder, const fs::path& file)> spoil;
};

class UntrustedSecret : public ImHelperSecretTest, public testing::WithParamInterface<Untrusted> {};

TEST_P(UntrustedSecret, IsReplacedByAFreshOne) {
  std::optional<std::string> first = Ensure();
  ASSERT_TRUE(first);
  // The first secret is sound; each case then spoils either the file or its folder.
  GetParam().spoil(folder, file);
  std::optional<std::string> second = Ensure();
  ASSERT_TRUE(second) << problem;
  EXPECT_NE(second, first);
  EXPECT_TRUE(imhelper::IsSecret(*second));
  EXPECT_EQ(Content(file), *second);
  EXPECT_EQ(ModeOf(file), 0600u);
  // symlink_status looks at the name itself, so a link left in place would fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_EQ(ModeOf(folder), 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UntrustedSecret,
    testing::Values(
        Untrusted{"ReadableByOthers",
                  [](const fs::path&, const fs::path& file) { fs::permissions(file, fs::perms(0644)); }},
        Untrusted{"ReadableByTheGroup",
                  [](const fs::path&, const fs::path& file) { fs::permissions(file, fs::perms(0640)); }},
        Untrusted{"InAFolderOthersCouldWrite",
                  [](const fs::path& folder, const fs::path&) { fs::permissions(folder, fs::perms(0777)); }},
        Untrusted{"Malformed",
                  [](const fs::path&, const fs::path& file) { std::ofstream(file) << "0123\n"; }},
        Untrusted{"ALinkToAFileOfTheSameForm",
                  [](const fs::path& folder, const fs::path& file) {
                    // The planted file has the secret's form and mode 0600, so the only reason to
                    // refuse it is that it is reached through a link.
                    fs::path elsewhere = folder.parent_path() / "planted";
                    std::ofstream(elsewhere) << std::string(64, 'a') << "\n";
                    fs::permissions(elsewhere, fs::perms(0600));
                    fs::remove(file);
                    fs::create_symlink(elsewhere, file);
                  }}),
    [](const testing::TestParamInfo<Untrusted>& info) { return info.param.name; });

TEST_F(ImHelperSecretTest, ALinkIsNeverWrittenThrough) {
  fs::path elsewhere = dir.Path() / "target";
  std::ofstream(elsewhere) << "kept\n";
  fs::create_symlink(elsewhere, file);
  ASSERT_TRUE(Ensure());
  // Ensure succeeds, yet the link's target keeps its content.
  EXPECT_EQ(Content(elsewhere), "kept");
}

TEST_F(ImHelperSecretTest, AFolderThatIsALinkOrMissingGetsNoSecret) {
  fs::path link = dir.Path() / "link";
  fs::create_directory_symlink(folder, link);
  // The problem names the link and an rm command. A missing folder fails too, and nothing is
  // created in the real folder.
  EXPECT_FALSE(EnsureIn(link, problem));
  EXPECT_THAT(problem, testing::HasSubstr(link.string() + " is a link"));
  EXPECT_THAT(problem, testing::HasSubstr("(rm '" + link.string() + "'")) << "says how to mend it";
  EXPECT_FALSE(EnsureIn(dir.Path() / "missing", problem));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ImHelperSecretTest, AFolderOfAnotherUserGetsNoSecret) {
  // The test is skipped with the reason from ForeignListener::Missing whenever that reason is
  // non-empty.
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(Ensure());
  EXPECT_THAT(problem, testing::HasSubstr(folder.string() + " is owned by uid 65534")) << "names the folder and its owner";
  EXPECT_THAT(problem, testing::HasSubstr("sudo chown ")) << "and the command that mends it, not a chmod that does not help";
  EXPECT_THAT(problem, testing::HasSubstr("chmod 700 '" + folder.string() + "'"));
  EXPECT_FALSE(fs::exists(file));
}

// What another user may have left at the secret's names while the folder was open to them: a
// directory of theirs, with something in it, which this user cannot empty or remove.
struct Planted {
  const char* name;
  const char* at;  // the name planted at
  bool fifo;       // a named pipe in place of a directory
  // Lets test output show the case's name instead of its raw fields.
  friend std::ostream& operator<<(std::ostream& out, const Planted& p) { return out << p.name; }
};

class PlantedNonFile : public ImHelperSecretTest, public testing::WithParamInterface<Planted> {};

TEST_P(PlantedNonFile, IsSetAsideAndAFreshSecretWritten) {
  const Planted& planted = GetParam();
  fs::path at = folder / planted.at;
  fs::permissions(folder, fs::perms::all);
  if (planted.fifo) {
    ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
  } else {
    if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    fs::create_directory(at);
    std::ofstream(at / "theirs") << "x";
    ASSERT_EQ(chown((at / "theirs").c_str(), 65534, 65534), 0);
    // The file inside belongs to uid 65534, in a directory of that uid with mode 0755, so this
    // user cannot delete the file or empty the directory.
    ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
    fs::permissions(at, fs::perms(0755));
  }
  std::optional<std::string> secret = Ensure();
  ASSERT_TRUE(secret) << problem;
  EXPECT_EQ(Content(file), *secret);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  // This is checked through symlink_status, so no file, pipe, directory or link may remain at the
  // temporary name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(imhelper::kSecretFileName) + ".new"))));
  EXPECT_EQ(Ensure(), secret) << "kept for later connections";
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedNonFile,
    testing::Values(Planted{"DirectoryAsTheSecret", imhelper::kSecretFileName, false},
                    Planted{"DirectoryAsItsTemporary", "imhelper.secret.new", false},
                    Planted{"PipeAsTheSecret", imhelper::kSecretFileName, true},
                    Planted{"PipeAsItsTemporary", "imhelper.secret.new", true}),
    [](const testing::TestParamInfo<Planted>& info) { return info.param.name; });
}  // namespace
