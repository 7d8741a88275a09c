// The Win32 IM helper: runs beside the IM client (in the same Wine prefix, or on the same
// Windows machine) and carries out the window-system layer's calls for the delivery assistant.
// It listens on loopback only, writes its port and a fresh random token into a connection
// file that only the user may read, refuses any request without that token, and serves one
// connection at a time.
//
//   imhelper.exe [--file PATH] [--message-bound-ms N]
//
// Without --file the connection file is %APPDATA%\Tidewell\imhelper.conf.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "WindowCalls.h"

namespace {
using imhelper::Call;
using imhelper::FrameReader;
using imhelper::FrameWriter;
using imhelper::Status;

constexpr DWORD kFirstRequestMs = 10000;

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
    CreateDirectoryW(tidewell.c_str(), nullptr);
    options.File = tidewell + L"\\imhelper.conf";
  }
  return true;
}

bool MakeToken(std::string& token) {
  unsigned char bytes[imhelper::kTokenDigits / 2];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return false;
  }
  static const char digits[] = "0123456789abcdef";
  token.clear();
  for (unsigned char byte : bytes) {
    token.push_back(digits[byte >> 4]);
    token.push_back(digits[byte & 15]);
  }
  return true;
}

// Written under a temporary name and then moved into place, so a reader never sees half a line.
bool WriteConnectionFile(const std::wstring& path, const std::string& line) {
  std::wstring temporary = path + L".new";
  // No sharing while it is written; under Wine the file gets the Unix mode the helper was
  // started with (umask 077 keeps it to the user).
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
            written == line.size();
  CloseHandle(file);
  return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool ReceiveAll(SOCKET peer, char* into, size_t size) {
  while (size > 0) {
    int got = recv(peer, into, static_cast<int>(size), 0);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool SendAll(SOCKET peer, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    int sent = send(peer, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

void ReceiveBound(SOCKET peer, DWORD milliseconds) {
  setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
             sizeof milliseconds);
}

// Serves one connection until it closes, sends a malformed frame or a wrong token. A peer
// that sends no request soon after connecting is let go, so it cannot hold the helper.
void Serve(SOCKET peer, const std::string& token, const CallBounds& bounds) {
  ReceiveBound(peer, kFirstRequestMs);
  for (bool first = true;; first = false) {
    unsigned char header[4];
    if (!ReceiveAll(peer, reinterpret_cast<char*>(header), sizeof header)) return;
    std::uint32_t length = imhelper::FrameLength(header);
    if (length > imhelper::kMaxFrame) return;
    std::string body(length, '\0');
    if (!ReceiveAll(peer, body.data(), length)) return;
    FrameReader request(body);
    std::string given;
    std::uint64_t call = 0;
    FrameWriter answer;
    if (!request.Text(given) || !imhelper::SameToken(given, token)) {
      SendAll(peer, answer.Number(static_cast<std::uint64_t>(Status::WrongToken)).Frame());
      return;
    }
    // The service may stay quiet for long between its cycles.
    if (first) ReceiveBound(peer, 0);
    FrameWriter results;
    bool done = request.Number(call) && call <= 0xFF &&
                CarryOut(static_cast<Call>(call), request, bounds, results) && request.AtEnd();
    if (!done) {
      SendAll(peer, answer.Number(static_cast<std::uint64_t>(Status::Malformed)).Frame());
      return;
    }
    answer.Number(static_cast<std::uint64_t>(Status::Done)).Fields(results);
    if (!SendAll(peer, answer.Frame())) return;
  }
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: imhelper.exe [--file PATH] [--message-bound-ms N]\n", stderr);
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
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fputs("imhelper: cannot listen on the loopback interface\n", stderr);
    return 1;
  }
  std::string token;
  if (!MakeToken(token) ||
      !WriteConnectionFile(options.File, imhelper::ConnectionLine(ntohs(address.sin_port), token))) {
    std::fputs("imhelper: cannot write the connection file\n", stderr);
    return 1;
  }
  for (;;) {
    SOCKET peer = accept(listener, nullptr, nullptr);
    if (peer == INVALID_SOCKET) continue;
    Serve(peer, token, options.Bounds);
    closesocket(peer);
  }
}
