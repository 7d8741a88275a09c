// Protection of the credential settings: round trips, legacy clear values, foreign keys,
// damaged texts and the key file's place and permissions.
#include "platform/DataProtection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fakes/TempDir.h"

namespace {

mode_t Permissions(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDataProtectionKeyFolder(KeyFolder()); }
  void TearDown() override { SetDataProtectionKeyFolder({}); }
  std::filesystem::path KeyFolder() const { return home_.Path() / "config" / "tidewell"; }

  TempDir home_;
};

TEST_F(DataProtectionTest, RoundTripsValuesAndHidesThem) {
  for (const std::string& plain :
       {std::string(""), std::string("hunter2"), std::string("密码 with blanks "),
        std::string("{\"a.example\":\"k=v; x=y\"}"), std::string("\x01TWP1:looks-marked"),
        std::string("nul\0inside", 10)}) {
    const std::string stored = Protect(plain);
    EXPECT_TRUE(IsProtected(stored));
    if (plain.size() > 3) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(Unprotect(stored), plain);
  }
}

TEST_F(DataProtectionTest, UsesAFreshNonceForEveryValue) {
  EXPECT_NE(Protect("same"), Protect("same"));
}

TEST_F(DataProtectionTest, ClearValuesReadUnchanged) {
  for (const std::string clear : {"", "hunter2", "{\"k\":1}", " \x01TWP1 not at the start"}) {
    EXPECT_FALSE(IsProtected(clear));
    EXPECT_EQ(Unprotect(clear), clear);
  }
}

TEST_F(DataProtectionTest, KeyFolderAndFileAreTheOwnersOnly) {
  Protect("x");
  EXPECT_EQ(Permissions(KeyFolder()), 0700u);
  EXPECT_EQ(Permissions(KeyFolder() / "protection.key"), 0600u);
}

TEST_F(DataProtectionTest, LooseFolderIsTightened) {
  std::filesystem::create_directories(KeyFolder());
  chmod(KeyFolder().c_str(), 0755);
  Protect("x");
  EXPECT_EQ(Permissions(KeyFolder()), 0700u);
}

TEST_F(DataProtectionTest, KeySurvivesARestart) {
  const std::string stored = Protect("kept");
  SetDataProtectionKeyFolder(KeyFolder());  // drops the key held in memory
  EXPECT_EQ(Unprotect(stored), "kept");
}

TEST_F(DataProtectionTest, AnotherUsersKeyCannotOpenTheValue) {
  const std::string stored = Protect("secret");
  TempDir other;
  SetDataProtectionKeyFolder(other.Path() / "tidewell");
  Protect("makes the other key");
  EXPECT_EQ(Unprotect(stored), std::nullopt);
}

TEST_F(DataProtectionTest, WithoutAKeyFileNothingOpensAndNoKeyIsMade) {
  const std::string stored = Protect("secret");
  TempDir other;
  SetDataProtectionKeyFolder(other.Path() / "tidewell");
  EXPECT_EQ(Unprotect(stored), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(other.Path() / "tidewell"));
}

TEST_F(DataProtectionTest, DamagedTextsDoNotOpen) {
  const std::string stored = Protect("secret value");
  std::string flipped = stored;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  for (const std::string& damaged :
       {flipped, stored.substr(0, stored.size() - 4), std::string("\x01TWP1:"),
        std::string("\x01TWP1:not*base64!"), std::string("\x01TWP1:AAAA")}) {
    EXPECT_EQ(Unprotect(damaged), std::nullopt) << damaged;
  }
}

TEST_F(DataProtectionTest, UnusableKeyFileFailsLoudly) {
  std::filesystem::create_directories(KeyFolder());
  FILE* f = fopen((KeyFolder() / "protection.key").c_str(), "w");
  fputs("short", f);
  fclose(f);
  EXPECT_THROW(Protect("x"), std::runtime_error);
}

}  // namespace
