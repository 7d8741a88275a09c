#include "platform/HelperWindowSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ImHelperProof.h"
#include "platform/TrustedPath.h"
#include "tests/fakes/ForeignListener.h"
#include "tests/fakes/HandshakeRelay.h"
#include "tests/fakes/SocketPeer.h"
#include "tests/fakes/TempDir.h"

using imhelper::Call;
using imhelper::Role;
using imhelper::FrameReader;
using imhelper::FrameWriter;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {
namespace fs = std::filesystem;

std::string ReadLine(const fs::path& path) {
  std::string line;
  std::getline(std::ifstream(path), line);
  return line;
}

// A stand-in for the IM helper at a Unix socket: proves itself with the secret it reads from
// the file beside the socket (or with another one), then answers the calls of a tiny
// desktop (window 42 with the children 43 "EditComponent" and 44 "StandardButton"), or stays
// silent. It records every byte it receives.
class SocketHelper {
 public:
  // Silent: proves itself, then answers no call; Mute: does not even answer the challenge.
  enum class Mode { Answer, Silent, Mute, WrongSecret, RefusesProof };

  // Listens at the socket's name in the folder of the secret file, or at the path given.
  SocketHelper(Mode mode, fs::path secretFile, std::string path = "")
      : mode_(mode), secretFile_(std::move(secretFile)),
        path_(path.empty() ? (secretFile_.parent_path() / imhelper::kSocketFileName).string() : path) {
    listener_ = ListenUnix(path_);
    thread_ = std::thread([this] { Run(); });
  }
  ~SocketHelper() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (int peer = serving_; peer >= 0) shutdown(peer, SHUT_RDWR);
    thread_.join();
    close(listener_);
    for (int peer : held_) close(peer);
  }
  const std::string& Path() const { return path_; }
  std::vector<int> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int Connections() const { return connections_; }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Run() {
    while (!stop_) {
      int peer = accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      ++connections_;
      // A silent helper keeps the connection open without a word, and takes the next one.
      serving_ = peer;
      bool done = Serve(peer);
      serving_ = -1;
      if (done) {
        close(peer);
      } else {
        held_.push_back(peer);
      }
    }
  }
  // False when the connection is to be held open unanswered.
  bool Serve(int peer) {
    std::string programNonce, programProof;
    if (!Receive(peer, programNonce)) return true;
    if (mode_ == Mode::Mute) return false;
    std::string secret = mode_ == Mode::WrongSecret ? NewImHelperSecret() : ReadLine(secretFile_);
    std::string helperNonce = RandomBytes(imhelper::kNonceBytes);
    SendFrame(peer, FrameWriter().Number(0).Text(helperNonce).Text(
                        ImHelperProof(secret, Role::Helper, programNonce, helperNonce)).Body());
    if (!Receive(peer, programProof)) return true;
    bool holds = programProof == ImHelperProof(secret, Role::Program, programNonce, helperNonce);
    if (mode_ == Mode::RefusesProof || !holds) {
      SendFrame(peer, FrameWriter().Number(static_cast<std::uint64_t>(imhelper::Status::Refused)).Body());
      return true;
    }
    SendFrame(peer, FrameWriter().Number(0).Body());
    imhelper::FrameSeal seal(HmacSha256, Role::Helper, secret, programNonce, helperNonce);
    for (;;) {
      std::string frame;
      if (!Receive(peer, frame)) return true;
      std::optional<std::string> body = seal.Opened(frame);
      if (!body) return true;
      FrameReader request(*body);
      std::uint64_t call = 0;
      request.Number(call);
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(static_cast<int>(call));
      }
      if (mode_ == Mode::Silent) return false;
      FrameWriter answer;
      answer.Number(0).Fields(Results(static_cast<Call>(call)));
      SendFrame(peer, seal.Sealed(answer.Body()));
    }
  }
  bool Receive(int peer, std::string& body) {
    std::optional<std::string> frame = ReceiveFrame(peer);
    std::lock_guard lock(mutex_);
    body = frame.value_or("");
    received_ += body;
    return frame.has_value();
  }
  static FrameWriter Results(Call call) {
    FrameWriter results;
    switch (call) {
      case Call::FindTopLevel:
        return results.Number(42);
      case Call::ListDescendants:
        return results.Number(2).Number(43).Text("EditComponent").Text("").Number(44).Text("StandardButton").Text("发 送");
      case Call::ClassOf:
      case Call::CaptionOf:
        return results.Text("read");
      case Call::Key:
        return results;
      default:
        return results.Number(1);
    }
  }

  Mode mode_;
  fs::path secretFile_;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> serving_{-1};
  std::mutex mutex_;
  std::vector<int> calls_;
  std::string received_;
  std::vector<int> held_;
};

class HelperWindowSystemTest : public testing::Test {
 protected:
  fs::path Folder() const { return dir.Path(); }
  fs::path SecretFile() const { return dir.Path() / imhelper::kSecretFileName; }
  std::string Socket() const { return (dir.Path() / imhelper::kSocketFileName).string(); }
  std::unique_ptr<SocketHelper> Helper(SocketHelper::Mode mode) {
    return std::make_unique<SocketHelper>(mode, SecretFile());
  }

  TempDir dir;
};

TEST_F(HelperWindowSystemTest, WithoutAHelperThereAreNoWindowsAndNoLinkHandler) {
  HelperWindowSystem windows({Socket()});
  EXPECT_FALSE(windows.Connected());
  EXPECT_EQ(windows.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  EXPECT_EQ(windows.SendTextMessage(42, WM_SETTEXT, 0, "text"), 0);
  EXPECT_EQ(windows.WindowText(42), "");
  EXPECT_EQ(windows.OpenLink("http://example.invalid/"), std::nullopt);
  EXPECT_FALSE(fs::exists(SecretFile())) << "no secret is made without a helper's socket";
}

// What may stand at the socket's name instead of the helper's socket: the layer connects
// through none of them, even a link to the helper's own socket, and says so once.
struct NameCase {
  const char* name;
  std::function<void(const fs::path& at, const fs::path& helpersSocket)> plant;
  friend std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }
};

class AtTheSocketsName : public HelperWindowSystemTest, public testing::WithParamInterface<NameCase> {
};

TEST_P(AtTheSocketsName, AnythingButASocketConnectsNowhere) {
  TempDir elsewhere;
  auto helper = std::make_unique<SocketHelper>(SocketHelper::Mode::Answer,
                                               elsewhere.Path() / imhelper::kSecretFileName);
  GetParam().plant(Socket(), helper->Path());
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(windows.Connected());
  EXPECT_FALSE(windows.Connected());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("imhelper.sock is not a socket"));
  EXPECT_EQ(log.find("is not a socket"), log.rfind("is not a socket")) << "logged once";
  EXPECT_EQ(helper->Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AtTheSocketsName,
    testing::Values(
        NameCase{"AFile", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "4711\n"; }},
        NameCase{"AFolder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        NameCase{"APipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        NameCase{"ALinkToTheHelpersSocket",
                 [](const fs::path& at, const fs::path& helpers) { fs::create_symlink(helpers, at); }}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// A listener of another user at the name (put there while others could write the folder) is
// told nothing: the kernel names its user.
TEST_F(HelperWindowSystemTest, AListenerOfAnotherUserAtTheNameGetsNotOneByte) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  TempDir theirs;
  fs::permissions(theirs.Path(), fs::perms::all);
  ForeignListener squatter((theirs.Path() / "theirs.sock").string());
  ASSERT_TRUE(squatter.Listening());
  fs::rename(theirs.Path() / "theirs.sock", Socket());
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_EQ(windows.SendTextMessage(43, WM_SETTEXT, 0, "卡号：CARD-0001 密码：PASS-SECRET"), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("is not this user's; ignoring it"));
  ASSERT_TRUE(squatter.WaitUntilEnded(2));
  EXPECT_EQ(squatter.Received(), "");
}

// Others who could write the folder could have put anything at the socket's name: the folder
// is closed before anything in it is read, and the layer waits a moment for the helper to put
// its own socket back.
TEST_F(HelperWindowSystemTest, APlantInAFolderOthersCouldWriteGivesWayToTheHelpersSocket) {
  fs::permissions(Folder(), fs::perms::all);
  fs::create_directory(Socket());
  std::thread helperComesBack([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::rename(Socket(), Folder() / "set-aside");
  });
  std::unique_ptr<SocketHelper> helper;
  std::thread helperStarts([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    helper = Helper(SocketHelper::Mode::Answer);
  });
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  bool connected = windows.Connected();
  helperComesBack.join();
  helperStarts.join();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(connected);
  EXPECT_THAT(log, HasSubstr("imhelper.sock is not a socket while others could write its folder"));
  EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(HelperWindowSystemTest, TheSecretIsMadeBesideTheSocketAndNeverSent) {
  auto helper = Helper(SocketHelper::Mode::Answer);
  HelperWindowSystem windows({helper->Path()});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(windows.Connected());
  std::string log = testing::internal::GetCapturedStderr();
  std::string secret = ReadLine(SecretFile());
  EXPECT_TRUE(imhelper::IsSecret(secret));
  EXPECT_EQ(helper->Received().find(secret), std::string::npos);
  EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(helper->Received().size(), imhelper::kNonceBytes + imhelper::kProofBytes)
      << "a nonce and a proof, nothing else before the first call";
}

TEST_F(HelperWindowSystemTest, CallsGoToTheHelperAndAWalkReadsClassesFromItsList) {
  auto helper = Helper(SocketHelper::Mode::Answer);
  HelperWindowSystem windows({helper->Path()});
  EXPECT_EQ(windows.FindWindowEx("StandardFrame", "buyer - seller"), 42u);
  std::vector<std::pair<WindowHandle, String>> seen;
  windows.EnumChildWindows(42, [&](WindowHandle child) {
    seen.push_back({child, windows.ClassName(child) + "/" + windows.WindowText(child)});
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<WindowHandle, String>>{{43, "EditComponent/read"},
                                                                {44, "StandardButton/发 送"}}));
  EXPECT_EQ(windows.ClassName(43), "read") << "outside a walk the helper is asked";
  EXPECT_EQ(windows.OpenLink("http://example.invalid/"), std::optional<bool>(true));
  EXPECT_THAT(helper->Calls(),
              ElementsAre(int(Call::FindTopLevel), int(Call::ListDescendants),
                          int(Call::CaptionOf), int(Call::ClassOf), int(Call::OpenLink)))
      << "only the empty caption is read afresh";
  EXPECT_EQ(helper->Connections(), 1) << "one connection serves every call";
}

TEST_F(HelperWindowSystemTest, AMessageDuringAWalkMakesCaptionsBeReadAfresh) {
  auto helper = Helper(SocketHelper::Mode::Answer);
  HelperWindowSystem windows({helper->Path()});
  String caption;
  windows.EnumChildWindows(42, [&](WindowHandle child) {
    if (child == 43) windows.SendMessage(43, WM_KEYDOWN, VK_RETURN, kKeyRepeatState);
    if (child == 44) caption = windows.WindowText(44);
    return true;
  });
  EXPECT_EQ(caption, "read");
}

TEST_F(HelperWindowSystemTest, AHelperThatDoesNotAnswerEndsTheCallAtTheBound) {
  auto helper = Helper(SocketHelper::Mode::Silent);
  HelperWindowSystem windows({helper->Path()}, std::chrono::milliseconds(200));
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_EQ(windows.MapVirtualKey(VK_CONTROL, MAPVK_VK_TO_VSC), 0u);
  EXPECT_EQ(helper->Connections(), 2) << "the stream is dropped and made afresh";
}

struct PeerCase {
  const char* name;
  SocketHelper::Mode mode;
  const char* logged;
};

class UnprovenPeer : public HelperWindowSystemTest, public testing::WithParamInterface<PeerCase> {};

// A program at the socket that does not pass the handshake is told nothing and asked nothing:
// the layer answers as without a helper, and logs why once.
TEST_P(UnprovenPeer, GetsNoCallAndAnswersLikeNoWindow) {
  auto helper = Helper(GetParam().mode);
  HelperWindowSystem windows({helper->Path()}, std::chrono::milliseconds(500));
  testing::internal::CaptureStderr();
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_EQ(windows.SendTextMessage(43, WM_SETTEXT, 0, "卡号：CARD-0001 密码：PASS-SECRET"), 0);
  EXPECT_EQ(windows.OpenLink("http://example.invalid/"), std::nullopt);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr(GetParam().logged));
  EXPECT_EQ(log.find(GetParam().logged), log.rfind(GetParam().logged)) << "logged once";
  EXPECT_THAT(helper->Calls(), testing::IsEmpty());
  EXPECT_EQ(helper->Received().find("PASS-SECRET"), std::string::npos);
  EXPECT_EQ(helper->Received().find(ReadLine(SecretFile())), std::string::npos);
  EXPECT_EQ(log.find(ReadLine(SecretFile())), std::string::npos) << "the secret is never logged";
}

INSTANTIATE_TEST_SUITE_P(
    Peers, UnprovenPeer,
    testing::Values(
        PeerCase{"WithoutTheSecret", SocketHelper::Mode::WrongSecret,
                 "does not hold the IM helper's secret; ignoring it"},
        PeerCase{"RefusingTheProgramsProof", SocketHelper::Mode::RefusesProof,
                 "refused the program's proof"},
        PeerCase{"NotAnsweringTheChallenge", SocketHelper::Mode::Mute,
                 "did not answer the challenge"}),
    [](const testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

TEST_F(HelperWindowSystemTest, ASocketWhosePeerFailsIsIgnoredForTheNextOne) {
  TempDir other;
  auto stale = std::make_unique<SocketHelper>(SocketHelper::Mode::WrongSecret,
                                              other.Path() / imhelper::kSecretFileName);
  auto helper = Helper(SocketHelper::Mode::Answer);
  HelperWindowSystem windows({stale->Path(), helper->Path()});
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 42u);
  EXPECT_EQ(stale->Connections(), 1);
  EXPECT_THAT(helper->Calls(), ElementsAre(int(Call::FindTopLevel)));
}

// A peer that passed the proofs through to the real helper holds no key for the frames after
// them: its answers do not open, so the layer finds nothing and sends nothing further.
TEST_F(HelperWindowSystemTest, ARelayOfTheProofsAnswersNothing) {
  TempDir helperFolder;
  SocketHelper helper(SocketHelper::Mode::Answer, SecretFile(),
                      (helperFolder.Path() / imhelper::kSocketFileName).string());
  HandshakeRelay relay(helper.Path(), Socket());
  HelperWindowSystem windows({relay.Path()}, std::chrono::milliseconds(2000));
  testing::internal::CaptureStderr();
  EXPECT_EQ(windows.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  std::vector<WindowHandle> children;
  windows.EnumChildWindows(42, [&](WindowHandle child) {
    children.push_back(child);
    return true;
  });
  EXPECT_THAT(children, testing::IsEmpty());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("did not hold its seal"));
  EXPECT_TRUE(relay.Relayed()) << "the proofs went through";
  EXPECT_THAT(helper.Calls(), testing::IsEmpty()) << "nor did the relay's own call reach the helper";
}

TEST_F(HelperWindowSystemTest, AVanishedHelperAnswersLikeNoWindow) {
  auto helper = Helper(SocketHelper::Mode::Answer);
  HelperWindowSystem windows({helper->Path()});
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 42u);
  helper.reset();
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_FALSE(windows.Connected());
}
}  // namespace

// ---- The Wine prefix that holds the helper's folder ----

namespace {
// A group that is not root's alone (others may be in it), for what a shared group can write.
constexpr gid_t kSharedGroup = 100;

std::string Me() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

void Share(const fs::path& path, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), geteuid(), kSharedGroup), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A prefix as Wine makes it under umask 022 (the registry files, the drive link, the Windows
// folder, the user's folders down to the helper's), with a helper answering in it.
class InAPrefix : public testing::Test {
 public:
  InAPrefix() {
    fs::create_directories(Roaming() / "Tidewell");
    fs::permissions(Roaming() / "Tidewell", fs::perms::owner_all);
    fs::create_directories(DriveC() / "windows");
    fs::create_directories(Prefix() / "dosdevices");
    fs::create_directory_symlink("../drive_c", Prefix() / "dosdevices" / "c:");
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) std::ofstream(Prefix() / name) << "WINE REGISTRY Version 2\n";
  }
  fs::path Prefix() const { return dir.Path() / "prefix"; }
  fs::path DriveC() const { return Prefix() / "drive_c"; }
  fs::path Roaming() const { return DriveC() / "users" / Me() / "AppData" / "Roaming"; }
  fs::path Secret() const { return Roaming() / "Tidewell" / imhelper::kSecretFileName; }
  std::string Socket() const { return (Roaming() / "Tidewell" / imhelper::kSocketFileName).string(); }
  // The folders from the prefix down to the one holding the helper's, and dosdevices.
  std::vector<fs::path> Folders() const {
    return {Prefix(), Prefix() / "dosdevices", DriveC(), DriveC() / "users", DriveC() / "users" / Me(),
            DriveC() / "users" / Me() / "AppData", Roaming()};
  }

  TempDir dir;
};

TEST_F(InAPrefix, ASoundPrefixIsServed) {
  SocketHelper helper(SocketHelper::Mode::Answer, Secret());
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(windows.Connected());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(HasSubstr("ERROR")));
}

// What makes the program refuse a prefix: something Wine runs or reads that others could write
// (closing it would undo neither what they put there nor Wine's next write), or a folder of
// the chain that is another's, a link, or not a folder. IM delivery is then off, and the log
// names the path, its owner or mode and the command that mends it.
struct RefusedCase {
  const char* name;
  std::function<void(InAPrefix&)> make;
  std::function<fs::path(InAPrefix&)> path;  // the path named
  const char* why;                           // what is said of it
  const char* mend;                          // the command's start
  friend std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.name; }
};

class RefusedPrefix : public InAPrefix, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPrefix, TurnsImDeliveryOffAndSaysWhy) {
  const RefusedCase& c = GetParam();
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_NO_FATAL_FAILURE(c.make(*this));
  const fs::path path = c.path(*this);
  const mode_t before = ModeOf(path);
  SocketHelper helper(SocketHelper::Mode::Answer, Secret());
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(windows.Connected());
  EXPECT_EQ(windows.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("ERROR IM delivery is off: " + path.string() + " " + c.why));
  EXPECT_THAT(log, HasSubstr("(" + std::string(c.mend) + " "));
  EXPECT_THAT(log, HasSubstr(" '" + path.string() + "'")) << "the command names the path";
  EXPECT_EQ(log.find("IM delivery is off"), log.rfind("IM delivery is off")) << "said once";
  EXPECT_EQ(helper.Connections(), 0) << "connected into a refused prefix";
  EXPECT_FALSE(fs::exists(Secret())) << "a secret was written into a refused prefix";
  EXPECT_EQ(ModeOf(path), before) << "what others could have written is refused, not closed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPrefix,
    testing::Values(
        RefusedCase{"ARegistryFileASharedGroupCanWrite",
                    [](InAPrefix& p) { Share(p.Prefix() / "system.reg", 0664); },
                    [](InAPrefix& p) { return p.Prefix() / "system.reg"; },
                    "has mode 0664, which lets group users write it", "chmod go-w"},
        RefusedCase{"ARegistryFileOthersCanWrite",
                    [](InAPrefix& p) { fs::permissions(p.Prefix() / "userdef.reg", fs::perms::all); },
                    [](InAPrefix& p) { return p.Prefix() / "userdef.reg"; },
                    "has mode 0777, which lets every user write it", "chmod go-w"},
        RefusedCase{"ARegistryFileOfAnotherUser",
                    [](InAPrefix& p) { ASSERT_EQ(chown((p.Prefix() / "user.reg").c_str(), 65534, 65534), 0); },
                    [](InAPrefix& p) { return p.Prefix() / "user.reg"; }, "is owned by uid 65534",
                    "sudo chown"},
        RefusedCase{"TheWindowsFolderASharedGroupCanWrite",
                    [](InAPrefix& p) { Share(p.DriveC() / "windows", 0775); },
                    [](InAPrefix& p) { return p.DriveC() / "windows"; },
                    "has mode 0775, which lets group users write it", "chmod go-w"},
        RefusedCase{"TheSystemFolderASharedGroupCanWriteBesideAClosedWindowsFolder",
                    [](InAPrefix& p) {
                      fs::create_directories(p.DriveC() / "windows" / "system32");
                      Share(p.DriveC() / "windows" / "system32", 0775);
                    },
                    [](InAPrefix& p) { return p.DriveC() / "windows" / "system32"; },
                    "has mode 0775, which lets group users write it", "chmod go-w"},
        RefusedCase{"APrefixOfAnotherUser",
                    [](InAPrefix& p) { ASSERT_EQ(chown(p.Prefix().c_str(), 65534, 65534), 0); },
                    [](InAPrefix& p) { return p.Prefix(); }, "is owned by uid 65534", "sudo chown"},
        RefusedCase{"ARoamingFolderOfAnotherUser",
                    [](InAPrefix& p) { ASSERT_EQ(chown(p.Roaming().c_str(), 65534, 65534), 0); },
                    [](InAPrefix& p) { return p.Roaming(); }, "is owned by uid 65534", "sudo chown"},
        RefusedCase{"ALinkAtAppData",
                    [](InAPrefix& p) {
                      fs::path appData = p.Roaming().parent_path();
                      fs::rename(appData, appData.string() + ".theirs");
                      fs::create_directory_symlink(appData.string() + ".theirs", appData);
                    },
                    [](InAPrefix& p) { return p.Roaming().parent_path(); }, "is a link", "rm"},
        RefusedCase{"ALinkAtTheUsersFolder",
                    [](InAPrefix& p) {
                      fs::path user = p.DriveC() / "users" / Me();
                      fs::rename(user, user.string() + ".theirs");
                      fs::create_directory_symlink(user.string() + ".theirs", user);
                    },
                    [](InAPrefix& p) { return p.DriveC() / "users" / Me(); }, "is a link", "rm"},
        RefusedCase{"AFileAtDriveC",
                    [](InAPrefix& p) {
                      fs::rename(p.DriveC(), p.Prefix() / "elsewhere");
                      std::ofstream(p.DriveC()) << "";
                    },
                    [](InAPrefix& p) { return p.DriveC(); }, "is a file owned by uid 0", "mv"},
        RefusedCase{"ADriveLinkElsewhere",
                    [](InAPrefix& p) {
                      fs::remove(p.Prefix() / "dosdevices" / "c:");
                      fs::create_directory_symlink(p.Prefix() / "elsewhere", p.Prefix() / "dosdevices" / "c:");
                    },
                    [](InAPrefix& p) { return p.Prefix() / "dosdevices" / "c:"; }, "names ", "ln -sfn ../drive_c"},
        RefusedCase{"AFolderAboveThePrefixOthersCanWrite",
                    [](InAPrefix& p) { fs::permissions(p.dir.Path(), fs::perms::all); },
                    [](InAPrefix& p) { return p.dir.Path(); },
                    "has mode 0777, which lets every user write it", "chmod go-w"},
        RefusedCase{"ALinkOfAnotherUserAtThePrefix",
                    [](InAPrefix& p) {
                      fs::rename(p.Prefix(), p.dir.Path() / "real");
                      fs::create_directory_symlink("real", p.Prefix());
                      ASSERT_EQ(lchown(p.Prefix().c_str(), 65534, 65534), 0);
                    },
                    [](InAPrefix& p) { return p.Prefix(); }, "is a link owned by uid 65534", "sudo chown -h root"},
        RefusedCase{"AFolderOthersCanWriteBehindALinkAtThePrefix",
                    [](InAPrefix& p) {
                      fs::create_directory(p.dir.Path() / "open");
                      fs::permissions(p.dir.Path() / "open", fs::perms::all);
                      fs::rename(p.Prefix(), p.dir.Path() / "open" / "prefix");
                      fs::create_directory_symlink(p.dir.Path() / "open" / "prefix", p.Prefix());
                    },
                    [](InAPrefix& p) { return p.dir.Path() / "open"; },
                    "has mode 0777, which lets every user write it", "chmod go-w"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A prefix moved elsewhere and reached through a link of the user's (a bigger disk, say) is
// Wine's prefix all the same.
TEST_F(InAPrefix, APrefixBehindALinkOfTheUsersIsServed) {
  fs::create_directories(dir.Path() / "disk");
  fs::rename(Prefix(), dir.Path() / "disk" / "wine");
  fs::create_directory_symlink("disk/./wine", Prefix());
  SocketHelper helper(SocketHelper::Mode::Answer, Secret());
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(windows.Connected());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(HasSubstr("ERROR")));
}

// Another user who can make and remove entries at the prefix's name (a prefix not made yet in
// a sticky folder such as /tmp) and changes what stands there before every call of the
// program's gets each refusal said once, not a line per change.
TEST_F(InAPrefix, WhatAnotherUserKeepsChangingAtThePrefixIsSaidOnceEach) {
  fs::remove_all(Prefix());
  fs::permissions(dir.Path(), fs::perms::all | fs::perms::sticky_bit);
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(Prefix());
    if (round % 3 == 0) fs::create_directory_symlink(dir.Path(), Prefix());
    if (round % 3 == 1) std::ofstream(Prefix()) << "";
    if (round % 3 != 2) {
      ASSERT_EQ(lchown(Prefix().c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(windows.Connected());
  }
  std::string log = testing::internal::GetCapturedStderr();
  const std::string link = Prefix().string() + " is a link owned by uid 65534";
  const std::string file = Prefix().string() + " is a file owned by uid 65534";
  EXPECT_THAT(log, HasSubstr(link));
  EXPECT_THAT(log, HasSubstr(file));
  EXPECT_EQ(log.find(link), log.rfind(link)) << log;
  EXPECT_EQ(log.find(file), log.rfind(file)) << log;
}

// A group's write is harmless where the group is the user's alone: root's own group here, with
// no member and no other account in it (Debian gives each user such a group, and umask 002
// then leaves the registry files group-writable).
TEST_F(InAPrefix, RegistryFilesThePrivateGroupCanWriteAreServed) {
  ASSERT_TRUE(trustedpath::GroupIsPrivate(getegid(), geteuid())) << "this machine's own group is shared";
  for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) fs::permissions(Prefix() / name, fs::perms::group_write, fs::perm_options::add);
  fs::permissions(DriveC() / "windows", fs::perms::group_write, fs::perm_options::add);
  SocketHelper helper(SocketHelper::Mode::Answer, Secret());
  HelperWindowSystem windows({Socket()});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(windows.Connected());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(HasSubstr("IM delivery is off")));
  EXPECT_EQ(ModeOf(Prefix() / "system.reg"), 0664u) << "left as Wine writes it";
}

// The user's own folders from the prefix down to the helper's, and dosdevices, that a shared
// group could write (a prefix made under umask 002) matter only for the entry at the next name,
// which is judged in its turn: each is closed and said once, and the prefix is served. A file
// named drive_c planted in Roaming changes nothing: the prefix is where Wine takes it.
TEST_F(InAPrefix, TheUsersFoldersASharedGroupCanWriteAreClosedEachSaidOnce) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  for (const fs::path& folder : Folders()) ASSERT_NO_FATAL_FAILURE(Share(folder, 0775));
  std::ofstream(Roaming() / "drive_c") << "";
  ASSERT_EQ(chown((Roaming() / "drive_c").c_str(), 65534, 65534), 0);
  SocketHelper helper(SocketHelper::Mode::Answer, Secret());
  testing::internal::CaptureStderr();
  {
    HelperWindowSystem windows({Socket()});
    EXPECT_TRUE(windows.Connected());
  }
  for (const fs::path& folder : Folders()) Share(folder, 0775);
  {
    HelperWindowSystem windows({Socket()});
    EXPECT_TRUE(windows.Connected());
  }
  std::string log = testing::internal::GetCapturedStderr();
  for (const fs::path& folder : Folders()) {
    EXPECT_EQ(ModeOf(folder), 0755u) << folder;
    const std::string line = "closed " + folder.string() + " to other users";
    EXPECT_THAT(log, HasSubstr(line));
  }
  EXPECT_THAT(log, testing::Not(HasSubstr("IM delivery is off")));
}
}  // namespace
