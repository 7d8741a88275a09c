#include "ConnectionFile.h"

#include <windows.h>

#include "Log.h"
#include "OwnFiles.h"
#include "WideText.h"
#include "platform/ImHelperProtocol.h"

namespace {
constexpr DWORD kWatchMs = 250;

std::wstring connectionFile;
std::string connectionLine;
// Held while the file is written or removed; once the helper ends, it is not written again.
SRWLOCK fileLock = SRWLOCK_INIT;
bool ending = false;

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAtMost(HANDLE file, DWORD limit) {
  std::string content(limit, '\0');
  DWORD got = 0;
  if (!ReadFile(file, content.data(), limit, &got, nullptr)) got = 0;
  content.resize(got);
  return content;
}

std::wstring Folder() {
  size_t slash = connectionFile.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : connectionFile.substr(0, slash);
}

std::wstring SecretFile() {
  const std::string name = imhelper::kSecretFileName;
  return Folder() + L"\\" + std::wstring(name.begin(), name.end());
}

// Secrets are read on every connection and by the sessions' watch: a reason not to trust one
// is logged when it first shows, not each time.
void LogWhenNew(const std::string& problem) {
  static SRWLOCK lock = SRWLOCK_INIT;
  static std::string last;
  AcquireSRWLockExclusive(&lock);
  bool changed = problem != last;
  last = problem;
  ReleaseSRWLockExclusive(&lock);
  if (changed && !problem.empty()) Log(problem);
}

// Moves the file into place; a directory found there (planted while others could write the
// folder) is set aside first, so it cannot keep the helper from starting. A link to a directory
// is not: Wine would move the directory it names, wherever that is.
bool MoveIntoPlace(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      IsLink(to)) {
    return false;
  }
  std::wstring aside = UnguessableName(to, L".set-aside");
  if (!MoveFileExW(to.c_str(), aside.c_str(), 0)) return false;
  Log("set aside a directory found as the connection file (now " + Utf8(aside) + ")");
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Written under a fresh name and then moved into place, so a reader never sees half a line.
bool Publish() {
  FolderTrust trust = CheckFolder(Folder());
  LogWhenNew(FolderProblem(trust, Folder()));
  if (trust == FolderTrust::NotOwn) return false;
  std::wstring temporary = UnguessableName(connectionFile, L".new");
  HANDLE file = CreateOwnFile(temporary);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, connectionLine.data(), static_cast<DWORD>(connectionLine.size()),
                      &written, nullptr) &&
            written == connectionLine.size();
  CloseHandle(file);
  if (ok && MoveIntoPlace(temporary, connectionFile)) return true;
  DeleteFileW(temporary.c_str());
  return false;
}

// True while the file at the name is an ordinary file of the user's alone with a port in it
// (this helper's, or a later helper's).
bool StillPublished() {
  HANDLE file = OpenForReading(connectionFile);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string line = IsTheUsersAlone(file) ? ReadAtMost(file, 64) : std::string();
  CloseHandle(file);
  return line.size() > 1 && line.back() == '\n' &&
         line.find_first_not_of("0123456789") == line.size() - 1;
}

// Until the program closes the folder, others in the user's group may still write it under
// Wine (which cannot take their rights away): whatever they put at the file's name, or took
// from it, is replaced by the helper's file again.
DWORD WINAPI KeepPublished(void*) {
  for (;;) {
    Sleep(kWatchMs);
    AcquireSRWLockExclusive(&fileLock);
    if (!ending && !StillPublished()) {
      LogWhenNew("what was at the connection file's name was not this helper's file; wrote it afresh");
      Publish();
    }
    ReleaseSRWLockExclusive(&fileLock);
  }
}
}  // namespace

bool WriteConnectionFile(const std::wstring& path, std::uint16_t port) {
  AcquireSRWLockExclusive(&fileLock);
  connectionFile = path;
  connectionLine = imhelper::ConnectionLine(port);
  bool written = Publish();
  ReleaseSRWLockExclusive(&fileLock);
  if (written) {
    if (HANDLE watcher = CreateThread(nullptr, 0, KeepPublished, nullptr, 0, nullptr)) {
      CloseHandle(watcher);
    }
  }
  return written;
}

void RemoveConnectionFile() {
  AcquireSRWLockExclusive(&fileLock);
  ending = true;
  if (!connectionFile.empty()) {
    HANDLE file = OpenForReading(connectionFile);
    if (file != INVALID_HANDLE_VALUE) {
      bool ours = ReadAtMost(file, 64) == connectionLine;
      CloseHandle(file);
      if (ours) DeleteFileW(connectionFile.c_str());
    }
  }
  ReleaseSRWLockExclusive(&fileLock);
}

std::string ReadSecret() {
  std::string problem = FolderProblem(CheckFolder(Folder()), Folder());
  std::string secret;
  if (problem.empty()) {
    HANDLE file = OpenForReading(SecretFile());
    if (file != INVALID_HANDLE_VALUE) {
      if (IsTheUsersAlone(file)) {
        secret = ReadAtMost(file, imhelper::kSecretDigits + 2);
      } else {
        problem = "the secret file " + Utf8(SecretFile()) +
                  " is not this user's alone; not trusted (the delivery assistant replaces it)";
      }
      CloseHandle(file);
    }
  }
  LogWhenNew(problem);
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  return imhelper::IsSecret(secret) ? secret : std::string();
}
