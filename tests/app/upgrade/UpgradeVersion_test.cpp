// The built-in version and its display form, the command-line roles, and the version check:
// only a reply that is exactly a number above the running version starts a download.
#include "app/upgrade/UpgradeVersion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/upgrade/Upgrade.h"
#include "app/upgrade/UpgradeBuild.h"
#include "app/upgrade/UpgradeCommandLine.h"
#include "basekit/Hosts.h"
#include "service/MyHttp.h"
#include "tests/app/upgrade/UpgradeTestFiles.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/TempDir.h"

namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

// The expected forms split the number as thousands, hundreds and the last two digits: 2006 gives
// v2.0.6, 1234 gives v1.2.34, and 2015 keeps its two-digit tail as v2.0.15. The last check
// dereferences ParseVersion's result, so it also requires the built-in version text to parse.
TEST(UpgradeVersion, DisplayForm) {
  const std::pair<int32_t, const char*> cases[] = {
      {2006, "v2.0.6"}, {2015, "v2.0.15"}, {2100, "v2.1.0"}, {1234, "v1.2.34"}, {0, "v0.0.0"}};
  for (const auto& [version, text] : cases) EXPECT_EQ(FormatVersion(version), text) << version;
  EXPECT_EQ(GetVerString(), FormatVersion(*ParseVersion(BuiltInVersionText())));
}

// Only bare decimal digits parse. Surrounding blanks, a line break, either sign and letters all
// give nullopt, and so does "99999999999", which is above the int32_t range.
TEST(UpgradeVersion, OnlyExactDecimalNumbersAreVersions) {
  EXPECT_EQ(ParseVersion("2006"), 2006);
  EXPECT_EQ(ParseVersion("0"), 0);
  for (const char* text :
       {"", " 2006", "2006 ", "2006\n", "-2006", "+2006", "20x6", "abc", "99999999999"})
    EXPECT_EQ(ParseVersion(text), std::nullopt) << text;
}

// Only the first word counts, and it must match exactly: "Upgrade" stays Normal, "upgrade" and
// "upgrade2" both select Copy, and a following "upgrade" does not change a Finish. A first word
// starting with a dash is refused, even a lone "-", while a dash word after "upgrade" is not.
TEST(UpgradeCommandLineTest, FirstWordSelectsTheRole) {
  using W = std::vector<String>;
  const std::pair<W, UpgradeRole> cases[] = {
      {W{}, UpgradeRole::Normal},
      {W{"anything"}, UpgradeRole::Normal},
      {W{"Upgrade"}, UpgradeRole::Normal},
      {W{"upgrade"}, UpgradeRole::Copy},
      {W{"upgrade2", "/opt/Tidewell.exe"}, UpgradeRole::Copy},
      {W{"upgrade", "upgrade2", "/opt/Tidewell.exe"}, UpgradeRole::Copy},
      {W{"upgrade_finish"}, UpgradeRole::Finish},
      {W{"upgrade_finish", "upgrade"}, UpgradeRole::Finish},
  };
  for (const auto& [words, role] : cases) EXPECT_EQ(RoleOf(words), role) << words.size();
  EXPECT_TRUE(IsRefusedCommandLine({"-x"}));
  EXPECT_TRUE(IsRefusedCommandLine({"--help", "upgrade"}));
  EXPECT_TRUE(IsRefusedCommandLine({"-"}));
  EXPECT_FALSE(IsRefusedCommandLine({}));
  EXPECT_FALSE(IsRefusedCommandLine({"upgrade", "-x"}));
  EXPECT_NE(UsageNote().find("usage:"), std::string::npos);
}

// argv[0] is the program name, so the role is read from argv[1]. Only the Copy and Finish words
// wait for the lock; no word or an unknown word does not.
TEST(UpgradeCommandLineTest, UpgradeRolesWaitForTheInstanceLock) {
  char program[] = "tidewell", copy[] = "upgrade2", finish[] = "upgrade_finish", other[] = "x";
  char* normal[] = {program};
  char* asCopy[] = {program, copy};
  char* asFinish[] = {program, finish};
  char* asOther[] = {program, other};
  EXPECT_FALSE(WaitsForInstanceLock(1, normal));
  EXPECT_TRUE(WaitsForInstanceLock(2, asCopy));
  EXPECT_TRUE(WaitsForInstanceLock(2, asFinish));
  EXPECT_FALSE(WaitsForInstanceLock(2, asOther));
}

// The version check against a loopback publisher, in this process (its build refuses every
// file it downloads unless built with a key; the download is what counts here).
class VersionCheckTest : public ::testing::Test {
 protected:
  // The check reaches the network through the global mainHttp, so the fixture points it at its own
  // MyHttp. The question hook counts calls and answers no, which lets a test prove that nothing
  // was asked.
  VersionCheckTest() : http(HttpTimeouts{milliseconds(2000), seconds(2), milliseconds(5000)}) {
    publisher.RoutePublisher();
    http.Reset();
    mainHttp = &http;
    SetUpgradeQuestion([this](const String&, const String&) {
      ++questions;
      return false;
    });
  }
  // Both globals are cleared here because the MyHttp member is destroyed right after this body,
  // and a later test must not reach it or this fixture's counter.
  ~VersionCheckTest() override {
    SetUpgradeQuestion({});
    mainHttp = nullptr;
  }

  // The check writes its log to standard error, so it is captured for the tests to search.
  std::string check() {
    testing::internal::CaptureStderr();
    checkRemoteVersion(updateFile);
    return testing::internal::GetCapturedStderr();
  }

  FakeHttpsServer publisher;
  MyHttp http;
  TempDir dir;
  // This line relies on member order: dir is declared above and is therefore already built when
  // this path is taken from it.
  const String updateFile = (dir.Path() / "Tidewell.exe.bz2").string();
  int questions = 0;
};

TEST_F(VersionCheckTest, OnlyAReplyThatIsExactlyAHigherNumberDownloads) {
  const int32_t v = BuiltInVersion();
  const std::string next = std::to_string(v + 1);
  struct Case {
    std::string reply;
    bool downloads;
  };
  // Only the plain decimal text of v + 1 downloads. The same number with a leading blank, a
  // trailing line break or ".0" does not, and neither do equal, lower, empty or non-numeric
  // replies.
  const Case cases[] = {
      {std::to_string(v), false},
      {std::to_string(v - 1), false},
      {next, true},
      {" " + next, false},
      {next + "\n", false},
      {"abc", false},
      {"", false},
      {next + ".0", false},
  };
  // The download route is set once for every case. Its bytes are not a signed release, so any
  // downloaded file is refused and deleted, and the check at the end of the loop expects no file
  // in every case.
  publisher.On("/down/Tidewell2014.exe.bz2", FakeReply::Raw("BZh9 not a release"));
  for (const Case& c : cases) {
    publisher.OnHost(kPublisherHost, "/", FakeReply::Raw(c.reply));
    publisher.ClearRequests();
    std::string log = check();
    EXPECT_EQ(publisher.Count("/down/Tidewell2014.exe.bz2"), c.downloads ? 1 : 0) << c.reply;
    // This is an ASSERT so that indexing element 0 on the next line cannot run on an empty list.
    ASSERT_EQ(publisher.Count("/"), 1) << c.reply;
    EXPECT_EQ(publisher.RequestsTo("/")[0].query, "m=Msg&a=getVer");
    EXPECT_NE(
        log.find("Local Ver: " + std::string(BuiltInVersionText()) + "  Remote Ver: " + c.reply),
        std::string::npos)
        << log;
    if (c.downloads) {
      EXPECT_NE(
          log.find("Start Download From  " + kPublisherDownloadBase + "/down/Tidewell2014.exe.bz2"),
          std::string::npos)
          << log;
      EXPECT_NE(log.find("Download OK"), std::string::npos) << log;
      EXPECT_NE(log.find("Have Created File: " + updateFile), std::string::npos) << log;
      // Not a signed release: refused and deleted, and nothing asked.
      EXPECT_NE(log.find("更新文件验证失败："), std::string::npos) << log;
    }
    EXPECT_FALSE(FileExists(updateFile)) << c.reply;
  }
  EXPECT_EQ(questions, 0);
}

// The version reply is cut short, and the check ends with nothing logged, no download request and
// no file.
TEST_F(VersionCheckTest, AFailedQueryEndsQuietly) {
  publisher.OnHost(kPublisherHost, "/",
                   FakeReply::Raw(std::to_string(BuiltInVersion() + 1)).CutAfter(1));
  std::string log = check();
  EXPECT_EQ(log, "");
  EXPECT_EQ(publisher.Count("/down/Tidewell2014.exe.bz2"), 0);
  EXPECT_FALSE(FileExists(updateFile));
}

// The download is cut after 1000 of its 100000 bytes. The test expects "Download Error: " without
// "Download OK", no file left behind and no question asked.
TEST_F(VersionCheckTest, AFailedDownloadIsLoggedAndLeavesNoFile) {
  publisher.OnHost(kPublisherHost, "/", FakeReply::Raw(std::to_string(BuiltInVersion() + 1)));
  publisher.On("/down/Tidewell2014.exe.bz2",
               FakeReply::Raw(std::string(100000, 'x')).CutAfter(1000));
  std::string log = check();
  EXPECT_EQ(publisher.Count("/down/Tidewell2014.exe.bz2"), 1);
  EXPECT_NE(log.find("Download Error: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Download OK"), std::string::npos) << log;
  EXPECT_FALSE(FileExists(updateFile));
  EXPECT_EQ(questions, 0);
}

// Both addresses are served by the same fake server, told apart by host: the version query must go
// to kPublisherHost and the file to kPublisherDownloadHost.
TEST_F(VersionCheckTest, TheDownloadComesFromTheDownloadAddress) {
  publisher.OnHost(kPublisherHost, "/", FakeReply::Raw(std::to_string(BuiltInVersion() + 1)));
  publisher.On("/down/Tidewell2014.exe.bz2", FakeReply::Raw("x"));
  check();
  std::vector<FakeRequest> downloads = publisher.RequestsTo("/down/Tidewell2014.exe.bz2");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].host, kPublisherDownloadHost);
  EXPECT_EQ(publisher.RequestsTo("/")[0].host, kPublisherHost);
}
}  // namespace
