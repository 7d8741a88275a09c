#include "ConnectionFile.h"

#include <windows.h>

#include "platform/ImHelperProtocol.h"

namespace {
std::wstring connectionFile;
std::string connectionLine;

std::string ReadSmallFile(const std::wstring& path, DWORD limit) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content(limit, '\0');
  DWORD got = 0;
  if (!ReadFile(file, content.data(), limit, &got, nullptr)) got = 0;
  CloseHandle(file);
  content.resize(got);
  return content;
}

std::wstring SecretFile() {
  const std::string name = imhelper::kSecretFileName;
  size_t slash = connectionFile.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : connectionFile.substr(0, slash + 1)) +
         std::wstring(name.begin(), name.end());
}
}  // namespace

// Written under a temporary name and then moved into place, so a reader never sees half a line.
bool WriteConnectionFile(const std::wstring& path, std::uint16_t port) {
  connectionFile = path;
  connectionLine = imhelper::ConnectionLine(port);
  std::wstring temporary = path + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, connectionLine.data(), static_cast<DWORD>(connectionLine.size()),
                      &written, nullptr) &&
            written == connectionLine.size();
  CloseHandle(file);
  return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void RemoveConnectionFile() {
  if (connectionFile.empty()) return;
  if (ReadSmallFile(connectionFile, 64) == connectionLine) DeleteFileW(connectionFile.c_str());
}

std::string ReadSecret() {
  std::string secret = ReadSmallFile(SecretFile(),
                                     imhelper::kSecretDigits + 2);
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  return imhelper::IsSecret(secret) ? secret : std::string();
}
