#include "platform/HelperWindowSystem.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/fakes/TempDir.h"

using imhelper::Call;
using imhelper::FrameReader;
using imhelper::FrameWriter;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {
const std::string kToken(imhelper::kTokenDigits, 'a');

// A stand-in for the Win32 helper on loopback: answers the calls of a tiny desktop (window
// 42 with the children 43 "EditComponent" and 44 "StandardButton"), or stays silent.
class LoopbackHelper {
 public:
  enum class Mode { Answer, Silent, WrongToken };

  explicit LoopbackHelper(Mode mode) : mode_(mode) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackHelper() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (int peer = serving_; peer >= 0) shutdown(peer, SHUT_RDWR);
    thread_.join();
    close(listener_);
    for (int peer : held_) close(peer);
  }
  std::uint16_t Port() const { return port_; }
  std::vector<int> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int Connections() const { return connections_; }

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
    for (;;) {
      unsigned char header[4];
      if (recv(peer, header, 4, MSG_WAITALL) != 4) return true;
      std::string body(imhelper::FrameLength(header), '\0');
      if (recv(peer, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) {
        return true;
      }
      FrameReader request(body);
      std::string token;
      std::uint64_t call = 0;
      request.Text(token);
      request.Number(call);
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(static_cast<int>(call));
      }
      if (mode_ == Mode::Silent) return false;
      FrameWriter answer;
      if (mode_ == Mode::WrongToken || token != kToken) {
        answer.Number(static_cast<std::uint64_t>(imhelper::Status::WrongToken));
      } else {
        answer.Number(0).Fields(Results(static_cast<Call>(call)));
      }
      std::string frame = answer.Frame();
      send(peer, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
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
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> serving_{-1};
  std::mutex mutex_;
  std::vector<int> calls_;
  std::vector<int> held_;
};

class HelperWindowSystemTest : public testing::Test {
 protected:
  std::string File(const std::string& content, std::filesystem::perms perms =
                                                   std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write) {
    std::string path = (dir.Path() / "imhelper.conf").string();
    std::ofstream(path) << content;
    std::filesystem::permissions(path, perms);
    return path;
  }
  static std::string Line(std::uint16_t port) { return imhelper::ConnectionLine(port, kToken); }

  TempDir dir;
};

TEST_F(HelperWindowSystemTest, WithoutAHelperThereAreNoWindowsAndNoLinkHandler) {
  HelperWindowSystem windows({(dir.Path() / "missing.conf").string()});
  EXPECT_FALSE(windows.Connected());
  EXPECT_EQ(windows.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  EXPECT_EQ(windows.SendTextMessage(42, WM_SETTEXT, 0, "text"), 0);
  EXPECT_EQ(windows.WindowText(42), "");
  EXPECT_EQ(windows.OpenLink("http://example.invalid/"), std::nullopt);
}

struct FileCase {
  const char* name;
  const char* content;  // "PORT" stands for the helper's port
  std::filesystem::perms perms;
  const char* logged;
};

class ConnectionFileRules : public HelperWindowSystemTest,
                            public testing::WithParamInterface<FileCase> {};

TEST_P(ConnectionFileRules, AFileThatCannotBeTrustedConnectsNowhere) {
  LoopbackHelper helper(LoopbackHelper::Mode::Answer);
  std::string content = GetParam().content;
  if (size_t at = content.find("PORT"); at != std::string::npos) {
    content.replace(at, 4, std::to_string(helper.Port()));
  }
  HelperWindowSystem windows({File(content, GetParam().perms)});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(windows.Connected());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(GetParam().logged));
  EXPECT_EQ(helper.Connections(), 0);
}

using P = std::filesystem::perms;
INSTANTIATE_TEST_SUITE_P(
    Files, ConnectionFileRules,
    testing::Values(
        FileCase{"ReadableByOthers", "PORT aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
                 P::owner_read | P::owner_write | P::others_read, "umask 077"},
        FileCase{"ReadableByTheGroup", "PORT aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
                 P::owner_read | P::group_read, "umask 077"},
        FileCase{"NoToken", "PORT\n", P::owner_read, "malformed"},
        FileCase{"ShortToken", "PORT abc\n", P::owner_read, "malformed"},
        FileCase{"PortOutOfRange", "70000 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", P::owner_read,
                 "malformed"}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(HelperWindowSystemTest, CallsGoToTheHelperAndAWalkReadsClassesFromItsList) {
  LoopbackHelper helper(LoopbackHelper::Mode::Answer);
  HelperWindowSystem windows({File(Line(helper.Port()))});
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
  EXPECT_THAT(helper.Calls(),
              ElementsAre(int(Call::FindTopLevel), int(Call::ListDescendants),
                          int(Call::CaptionOf), int(Call::ClassOf), int(Call::OpenLink)))
      << "only the empty caption is read afresh";
  EXPECT_EQ(helper.Connections(), 1) << "one connection serves every call";
}

TEST_F(HelperWindowSystemTest, AMessageDuringAWalkMakesCaptionsBeReadAfresh) {
  LoopbackHelper helper(LoopbackHelper::Mode::Answer);
  HelperWindowSystem windows({File(Line(helper.Port()))});
  String caption;
  windows.EnumChildWindows(42, [&](WindowHandle child) {
    if (child == 43) windows.SendMessage(43, WM_KEYDOWN, VK_RETURN, kKeyRepeatState);
    if (child == 44) caption = windows.WindowText(44);
    return true;
  });
  EXPECT_EQ(caption, "read");
}

TEST_F(HelperWindowSystemTest, AHelperThatDoesNotAnswerEndsTheCallAtTheBound) {
  LoopbackHelper helper(LoopbackHelper::Mode::Silent);
  HelperWindowSystem windows({File(Line(helper.Port()))}, std::chrono::milliseconds(200));
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_EQ(windows.MapVirtualKey(VK_CONTROL, MAPVK_VK_TO_VSC), 0u);
  EXPECT_EQ(helper.Connections(), 2) << "the stream is dropped and made afresh";
}

TEST_F(HelperWindowSystemTest, ARefusedTokenIsLoggedAndAnsweredLikeNoWindow) {
  LoopbackHelper helper(LoopbackHelper::Mode::WrongToken);
  HelperWindowSystem windows({File(Line(helper.Port()))});
  testing::internal::CaptureStderr();
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("refused the token"));
  EXPECT_EQ(log.find("refused"), log.rfind("refused")) << "logged once";
  EXPECT_EQ(log.find(kToken), std::string::npos) << "the token is never logged";
}

TEST_F(HelperWindowSystemTest, AVanishedHelperAnswersLikeNoWindow) {
  auto helper = std::make_unique<LoopbackHelper>(LoopbackHelper::Mode::Answer);
  HelperWindowSystem windows({File(Line(helper->Port()))});
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 42u);
  helper.reset();
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  EXPECT_FALSE(windows.Connected());
}
}  // namespace
