// The Win32 IM helper: runs beside the IM client (in the same Wine prefix, or on the same
// Windows machine) and carries out the window-system layer's calls for the delivery assistant.
// It listens on loopback only and writes its port into a connection file; a connection is
// served only after both sides proved that they hold the secret that the program keeps beside
// that file (see platform/ImHelperProtocol.h). Connections are served at once, each on its own
// thread. It removes the connection file when it ends by Ctrl+C, a closed console or the end
// of the session (Wine: `wineboot --end-session`); after a kill the file stays, and the
// program, finding no helper that proves itself on that port, ignores it.
//
//   imhelper.exe [--file PATH] [--message-bound-ms N]
//
// Without --file the connection file is %APPDATA%\Tidewell\imhelper.conf; the helper makes
// that folder for the user alone.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

#include "ConnectionFile.h"
#include "Log.h"
#include "OwnFiles.h"
#include "Peers.h"
#include "Session.h"

namespace {
struct Options {
  std::wstring File;
  CallBounds Bounds;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::wstring name = argv[i];
    if (i + 1 >= argc) return false;
    if (name == L"--file") {
      options.File = argv[++i];
    } else if (name == L"--message-bound-ms") {
      options.Bounds.MessageMs = static_cast<unsigned>(std::wcstoul(argv[++i], nullptr, 10));
      if (options.Bounds.MessageMs == 0) return false;
    } else {
      return false;
    }
  }
  if (options.File.empty()) {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder))) return false;
    std::wstring tidewell = std::wstring(folder) + L"\\Tidewell";
    MakeOwnFolder(tidewell);
    options.File = tidewell + L"\\imhelper.conf";
  }
  return true;
}

[[noreturn]] void End(int code) {
  RemoveConnectionFile();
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
  type.lpszClassName = L"TidewellImHelperSession";
  if (!RegisterClassW(&type) ||
      !CreateWindowExW(0, type.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                       type.hInstance, nullptr)) {
    return 0;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Log("usage: imhelper.exe [--file PATH] [--message-bound-ms N]");
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int size = sizeof address;
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Log("cannot listen on the loopback interface");
    return 1;
  }
  SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
  if (HANDLE watcher = CreateThread(nullptr, 0, WatchSession, nullptr, 0, nullptr)) {
    CloseHandle(watcher);
  }
  if (!WriteConnectionFile(options.File, ntohs(address.sin_port))) {
    Log("cannot write the connection file");
    return 1;
  }
  Peers peers;
  for (;;) {
    for (SOCKET peer : peers.Accept(listener)) StartSession(peer, options.Bounds);
  }
}
