#include "OwnFiles.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "Log.h"
#include "Proof.h"
#include "WideText.h"

namespace {
// Rights that let someone put a thing into a folder or take one out of it.
constexpr DWORD kFolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL;

// The user this helper runs as (empty when the token cannot be read).
const std::vector<BYTE>& UserBytes() {
  static const std::vector<BYTE> user = [] {
    std::vector<BYTE> bytes;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bytes.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, bytes.data(), size, &size)) bytes.clear();
    CloseHandle(token);
    return bytes;
  }();
  return user;
}

PSID User() {
  const std::vector<BYTE>& bytes = UserBytes();
  return bytes.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(bytes.data())->User.Sid;
}

bool IsUserOrSystem(PSID sid) {
  return EqualSid(sid, User()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// True when the owner is the user and nobody else is allowed any of `rights`.
bool OnlyTheUserMay(PSID owner, PACL dacl, DWORD rights) {
  if (!User() || !owner || !dacl || !EqualSid(owner, User())) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & rights) != 0 && !IsUserOrSystem(&allowed->SidStart)) return false;
  }
  return true;
}

// A descriptor that grants the user (and the system) alone; freed with LocalFree.
PSECURITY_DESCRIPTOR UsersAlone(bool folder) {
  LPWSTR user = nullptr;
  if (!User() || !ConvertSidToStringSidW(User(), &user)) return nullptr;
  // A file gets read, write and delete; a folder everything, inherited by what is made in it.
  std::wstring rights = folder ? L"OICI;FA" : L";0x13019f";
  std::wstring text = L"D:P(A;" + rights + L";;;SY)(A;" + rights + L";;;" + user + L")";
  LocalFree(user);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}
}  // namespace

bool IsLink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void MakeOwnFolder(const std::wstring& folder) {
  // Whatever others put into a folder they could write is not even moved or removed one by one
  // (Wine follows a link when it does, and a pipe cannot be replaced): the folder is set aside
  // whole, before anything is written, and made afresh.
  // A link there is left alone: moving it would move the folder it names.
  if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES && !IsLink(folder) &&
      CheckFolder(folder) != FolderTrust::Own) {
    std::wstring aside = UnguessableName(folder, L".set-aside");
    if (MoveFileExW(folder.c_str(), aside.c_str(), 0)) {
      Log("set aside the folder " + Utf8(folder) + ", which others could write or which is not " +
          "this user's (now " + Utf8(aside) + "), and made it afresh for this user alone");
    }
  }
  PSECURITY_DESCRIPTOR descriptor = UsersAlone(true);
  if (!descriptor) return;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  CreateDirectoryW(folder.c_str(), &attributes);
  LocalFree(descriptor);
}

FolderTrust CheckFolder(const std::wstring& folder) {
  if (IsLink(folder)) return FolderTrust::NotOwn;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return FolderTrust::NotOwn;
  }
  FolderTrust trust = !User() || !owner || !EqualSid(owner, User()) ? FolderTrust::NotOwn
                      : OnlyTheUserMay(owner, dacl, kFolderWriteRights) ? FolderTrust::Own
                                                                         : FolderTrust::OpenToOthers;
  LocalFree(descriptor);
  return trust;
}

std::string FolderProblem(FolderTrust trust, const std::wstring& folder) {
  const std::string name = Utf8(folder);
  switch (trust) {
    case FolderTrust::Own:
      return "";
    case FolderTrust::OpenToOthers:
      return "the folder " + name + " can be written by others, so nothing in it is trusted until "
             "it is this user's alone (mode 0700; the delivery assistant makes it so when it "
             "connects)";
    case FolderTrust::NotOwn:
      break;
  }
  return "the folder " + name + " is not this user's own (or is a link); it must be this user's "
         "alone (mode 0700)";
}

bool IsTheUsersAlone(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool alone = OnlyTheUserMay(owner, dacl, ~DWORD{0});
  LocalFree(descriptor);
  return alone;
}

HANDLE CreateOwnFile(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = UsersAlone(false);
  if (!descriptor) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  return file;
}

std::wstring UnguessableName(const std::wstring& path, const wchar_t* suffix) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring name = path + L".";
  for (unsigned char byte : RandomBytes(8)) {
    name.push_back(digits[byte >> 4]);
    name.push_back(digits[byte & 15]);
  }
  return name + suffix;
}
