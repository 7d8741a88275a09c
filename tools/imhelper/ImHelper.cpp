// The IM helper: runs beside the IM client (in the same Wine prefix) and carries out the
// window-system layer's calls for the delivery assistant. A Winelib program: its window calls
// are Win32 ones, and its channel is native, a Unix socket in its folder that the kernel opens
// to this user alone (Channel.h). A connection is served only after both sides proved that
// they hold the secret that the program keeps beside that socket (see
// platform/ImHelperProtocol.h). Connections are served at once, each on its own thread. It
// removes its socket when it ends by Ctrl+C, a closed console or the end of the session (Wine:
// `wineboot --end-session`); after a kill the socket stays, with nobody answering on it, and
// the next helper puts its own there.
//
//   imhelper.exe.so [--message-bound-ms N]
//
// Its folder is %APPDATA%\Tidewell, made for the user alone, in a Wine prefix that passes the
// rule for trusted things (OwnFolder.h); it does not serve from one that does not.
#include <windows.h>
#include <shlobj.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Channel.h"
#include "Log.h"
#include "OwnFolder.h"
#include "Session.h"
#include "WideText.h"

namespace {
constexpr int kAcceptWaitMs = 250;

bool ParseOptions(int argc, WCHAR** argv, CallBounds& bounds) {
  for (int i = 1; i < argc; ++i) {
    if (WideString(argv[i]) != u"--message-bound-ms" || i + 1 >= argc) return false;
    std::string value = Utf8(argv[++i]);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 9 || (bounds.MessageMs = static_cast<unsigned>(std::stoul(value))) == 0) {
      return false;
    }
  }
  return true;
}

// The prefix as Wine takes it (WINEPREFIX, else ~/.wine) and %APPDATA% below its drive_c
// ("users/<user>/AppData/Roaming"), so that the helper's folder is reached from the prefix
// through no link (Wine's own Unix name for it goes through the prefix's drive link,
// dosdevices/c:, which is judged instead); false when Wine cannot tell them.
bool Where(std::string& prefix, std::string& chain) {
  const char* wine = std::getenv("WINEPREFIX");
  if (wine && *wine) {
    prefix = wine;
  } else {
    const char* home = std::getenv("HOME");
    const passwd* user = home && *home ? nullptr : getpwuid(geteuid());
    prefix = std::string(home && *home ? home : user ? user->pw_dir : "") + "/.wine";
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  WCHAR folder[MAX_PATH] = {};
  if (prefix.empty() || prefix[0] != '/' ||
      FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder))) {
    return false;
  }
  std::string windows = Utf8(folder);
  if (windows.size() < 4 || (windows[0] != 'C' && windows[0] != 'c') || windows.compare(1, 2, ":\\") != 0) {
    return false;
  }
  chain = windows.substr(3);
  for (char& c : chain) {
    if (c == '\\') c = '/';
  }
  return true;
}

[[noreturn]] void End(int code) {
  Unpublish();
  ExitProcess(static_cast<UINT>(code));
}

BOOL WINAPI OnConsoleEnd(DWORD) { End(0); }

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION && first) End(0);
  return DefWindowProcW(window, message, first, second);
}

// A hidden top-level window, so that the end of the session reaches the helper; without a
// display there is none, and only the console's end does.
DWORD WINAPI WatchSession(void*) {
  WNDCLASSW type = {};
  type.lpfnWndProc = OnSessionMessage;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = u"TidewellImHelperSession";
  if (!RegisterClassW(&type) ||
      !CreateWindowExW(0, type.lpszClassName, u"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                       type.hInstance, nullptr)) {
    return 0;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  CallBounds bounds;
  if (!ParseOptions(argc, argv, bounds)) {
    Log("usage: imhelper.exe.so [--message-bound-ms N]");
    return 2;
  }
  std::string prefix, chain;
  if (!Where(prefix, chain)) {
    Log("cannot tell where %APPDATA%\\Tidewell is in the Wine prefix (it must be on drive C:)");
    return 1;
  }
  PlaceOwnFolder(prefix, chain);
  SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
  if (HANDLE watcher = CreateThread(nullptr, 0, WatchSession, nullptr, 0, nullptr)) {
    CloseHandle(watcher);
  }
  // The first watch publishes the socket, right before the first accept; what stops it now
  // (a full disk, a refused prefix) may pass: the watch tries again a few times a second.
  for (;;) {
    KeepPublished();
    if (!TakeSessionSlot(kAcceptWaitMs)) continue;
    int peer = AcceptOwn(kAcceptWaitMs);
    if (peer >= 0) {
      StartSession(peer, bounds);
    } else {
      GiveBackSessionSlot();
    }
  }
}
