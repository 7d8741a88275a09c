// This desktop's window system: the IM clients are Windows programs (under Wine on Linux),
// and the IM helper that runs beside them makes the window calls. This layer judges the Wine
// prefix that holds the helper's folder by the rule for trusted things (a refused one turns IM
// delivery off, and the log names each path, its owner or mode and the command that mends it;
// platform/TrustedWinePrefix.h), closes the helper's folder, makes the shared secret in it when there is none
// (platform/ImHelperSecret.h), connects to the helper's Unix socket there (waiting a moment
// for the helper to put its own back when others could write the folder until then), and
// trusts the program listening there only when the kernel says it is this user's
// (SO_PEERCRED) and it proves that it holds the secret (and accepts the layer's proof); then
// it keeps that one connection and sends each call with a bound, every frame sealed to that
// handshake (an answer whose seal fails drops the connection). Without a helper that passes
// both it finds no window, sends nothing and opens no link, so the delivery reports the IM
// client as missing. Calls come from the service's worker thread (tests call it directly);
// they are serialised.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ImHelperProtocol.h"
#include "platform/WindowSystem.h"

// How long one call may take in all; the helper bounds each window message by itself.
inline constexpr std::chrono::seconds kHelperCallBound{15};

// Where the helper's socket is looked for, in order: the user's config folder
// (tidewell/imhelper.sock), then the Wine prefix's user folder (WINEPREFIX, or ~/.wine).
std::vector<std::string> HelperSockets();

class HelperWindowSystem final : public WindowSystem {
 public:
  // With no sockets given, the standard places.
  explicit HelperWindowSystem(std::vector<std::string> sockets = {},
                              std::chrono::milliseconds bound = kHelperCallBound);
  ~HelperWindowSystem() override;
  HelperWindowSystem(const HelperWindowSystem&) = delete;
  HelperWindowSystem& operator=(const HelperWindowSystem&) = delete;

  // True when a helper answers (connecting to it if need be).
  bool Connected();

  WindowHandle FindWindowEx(const String& className, const String& caption) override;
  WindowHandle FindWindow(const String& caption) override;
  void EnumChildWindows(WindowHandle parent, const Visitor& visit) override;
  String ClassName(WindowHandle window) override;
  String WindowText(WindowHandle window) override;
  LRESULT SendMessage(WindowHandle window, WindowMessage message, WPARAM wParam,
                      LPARAM lParam) override;
  LRESULT SendTextMessage(WindowHandle window, WindowMessage message, WPARAM wParam,
                          const String& text) override;
  bool ShowWindow(WindowHandle window, int command) override;
  bool SetForegroundWindow(WindowHandle window) override;
  void KeybdEvent(VirtualKey key, std::uint8_t scanCode, std::uint32_t flags) override;
  std::uint32_t MapVirtualKey(std::uint32_t code, std::uint32_t mapType) override;
  std::optional<bool> OpenLink(const String& url) override;

 private:
  struct Listed {
    String Class;
    String Caption;
  };

  // Sends the call and gives the answer's results; nothing when no helper answered in time
  // (the connection is then dropped and made afresh by a later call).
  std::optional<std::string> Exchange(imhelper::Call call, const imhelper::FrameWriter& arguments);
  bool ConnectLocked();
  void DropLocked();
  std::optional<std::uint64_t> Number(imhelper::Call call, const imhelper::FrameWriter& arguments);
  std::optional<String> Text(imhelper::Call call, const imhelper::FrameWriter& arguments);
  // Logs each line of the problem once until the helper is reached again, so that what another
  // user keeps changing at a name costs a line per kind, not one per change.
  void LogOnce(const std::string& problem);
  // Judges the Wine prefix that holds the socket (closing the user's folders there that others
  // could write, each said once): the descriptor of the folder that holds the helper's folder,
  // AT_FDCWD for a socket outside a prefix, -1 when the prefix is refused (why, in `problem`)
  // or not all there.
  int JudgePrefix(const std::string& path, std::string& problem);

  const std::vector<std::string> sockets_;
  const std::chrono::milliseconds bound_;
  std::mutex mutex_;
  int socket_ = -1;
  std::optional<imhelper::FrameSeal> seal_;
  std::string lastProblem_;
  std::set<std::string> said_;
  std::set<std::string> closedLogged_;
  // What the current walks listed, so that the visitors' reads need no further round; a
  // message sent meanwhile may change captions, so those are then read afresh.
  std::map<WindowHandle, Listed> listed_;
};
