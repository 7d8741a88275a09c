// A fake IM client made of real Win32 windows, for the Wine tests of the IM helper: it has
// the window classes, captions, child controls and dialogs of both IM clients (the classic
// seller edition and the workbench), answers window messages the way those controls do, and
// records every text that a chat sent to its buyer.
//
//   fakeim.exe --serve PORTFILE   the client; registers itself as the handler of http links,
//                                 takes its script over loopback TCP (port in PORTFILE)
//   fakeim.exe --link URL         the link handler: hands the link to the running client
//
// The script is one line per command, fields separated by tabs; each is answered with lines
// ending in a line ".". Commands:
//   reset                         closes every window, forgets records and reactions, and
//                                 lets a hung window answer again
//   classic-main FROM EDITION     qianniu-main FROM CLASS
//   on-link BUYER REACTION        what a chat link to the buyer brings up
//   now BUYER REACTION            brings it up at once
//   hung CAPTION                  a chat window whose input hangs on WM_SETTEXT (until reset)
//   transcript                    one line per sent text: window, buyer, escaped text
//   friends                       one line per friend request
//   open CAPTION                  "1" when a top-level window has the caption, else "0"
//   windows                       the captions of its open top-level windows
// A reaction is one or more steps separated by ";", words separated by blanks:
//   chat FROM [enter|ctrl]        message-dialog   add-friend   specified-user
//   classic-workbench FROM        chooser FROM ENTRY|ENTRY...  (choosing opens the chat)
//   workbench FROM [ON-SEARCH]    ON-SEARCH: specified, specified-message, add-friend,
//                                 nobody (the search finds nobody), nobody-add-friend
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/FakeText.h"
#include "tools/imhelper/WideText.h"

namespace {
// ---- Texts ----

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The buyer of a chat link: its touid without the site in front.
std::string BuyerOfLink(const std::string& link) {
  const std::string key = "touid=cntaobao";
  size_t at = link.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return FormDecode(link.substr(at, link.find('&', at) - at));
}

// ---- Windows ----
// A button's action brings up what follows before it destroys its dialog: destroying the
// button ends the click message that the helper is waiting for, so anything made after that
// could come too late for the delivery's next look.

const wchar_t kControlClass[] = L"TidewellFakeImControl";
const wchar_t kDialogClass[] = L"TidewellFakeImDialog";
const wchar_t* const kClasses[] = {L"StandardFrame", L"StandardWindow", L"QWidget",
                                   L"StandardPanel", L"StandardButton", L"Button",
                                   L"ListBox", L"RichEditComponent", L"EditComponent",
                                   L"SearchInput", L"StandardLabel", kDialogClass};
constexpr UINT kRunCommand = WM_APP + 1;

struct Control {
  // Chat input
  std::string Buyer;
  bool CtrlEnter = false;
  bool CtrlDown = false;
  int Refusals = 0;
  // Search box: the chat it opens chats in, its title, and what a search brings up.
  HWND Chat = nullptr;
  HWND Title = nullptr;
  std::string OnSearch;
  // Button
  std::function<void()> Click;
  // List
  std::vector<std::wstring> Entries;
  int Selected = -1;
};

struct ChatLine {
  std::string Window, Buyer, Text;
};

// Everything below belongs to the window thread.
HINSTANCE instance;
HWND controlWindow;
std::map<HWND, Control> controls;
std::vector<HWND> topLevel;
std::vector<ChatLine> transcript;
std::vector<std::string> friendRequests;
std::map<std::string, std::string> linkReactions;

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring OwnText(HWND window) {
  wchar_t text[4096] = {};
  // The default handler reads the window's own text without a message round.
  DefWindowProcW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
  return text;
}

void SetOwnText(HWND window, const std::wstring& text) {
  DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

HWND Make(HWND parent, const std::wstring& className, const std::string& caption) {
  DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
  HWND window = CreateWindowExW(0, className.c_str(), Wide(caption).c_str(), style, 10, 10,
                                parent ? 120 : 400, parent ? 24 : 300, parent, nullptr, instance,
                                nullptr);
  if (!window) {
    std::fprintf(stderr, "fakeim: cannot make a %ls window (%lu)\n", className.c_str(),
                 GetLastError());
    return nullptr;
  }
  controls[window];
  if (!parent) {
    topLevel.push_back(window);
    ShowWindow(window, SW_SHOWNOACTIVATE);
  }
  return window;
}

void OnClick(HWND button, std::function<void()> action) { controls[button].Click = std::move(action); }

HWND MakeChat(const std::string& to, const std::string& from, bool ctrlEnter) {
  HWND chat = Make(nullptr, L"StandardFrame", to + " - " + from);
  Make(chat, L"StandardButton", "发送");
  HWND panel = Make(chat, L"StandardPanel", "");
  HWND input = Make(panel, L"RichEditComponent", "");
  controls[input].Buyer = to;
  controls[input].CtrlEnter = ctrlEnter;
  return chat;
}

HWND MakeMessageDialog() { return Make(nullptr, kDialogClass, "阿里旺旺"); }

HWND MakeSpecifiedUser(std::function<void()> onSend) {
  HWND dialog = Make(nullptr, kDialogClass, "指定用户发送");
  Make(dialog, L"StandardButton", "取 消");
  HWND send = Make(dialog, L"StandardButton", "发 送");
  OnClick(send, [dialog, onSend] {
    if (onSend) onSend();
    DestroyWindow(dialog);
  });
  return dialog;
}

HWND MakeAddFriend() {
  HWND dialog = Make(nullptr, kDialogClass, "添加好友");
  HWND text = Make(dialog, L"EditComponent", "");
  Make(dialog, L"SearchInput", "");
  Make(dialog, L"StandardButton", "取  消");
  HWND ok = Make(dialog, L"StandardButton", "确  定");
  OnClick(ok, [dialog, text] {
    friendRequests.push_back(Utf8(OwnText(text)));
    DestroyWindow(dialog);
  });
  return dialog;
}

HWND MakeChooser(const std::vector<std::string>& entries, std::function<void()> onChosen) {
  HWND chooser = Make(nullptr, kDialogClass, "请选择已登录的阿里旺旺帐号");
  HWND button = Make(chooser, L"Button", "确定");
  HWND list = Make(chooser, L"ListBox", "");
  for (const std::string& entry : entries) controls[list].Entries.push_back(Wide(entry));
  OnClick(button, [chooser, list, onChosen] {
    if (controls[list].Selected >= 0 && onChosen) onChosen();
    DestroyWindow(chooser);
  });
  return chooser;
}

HWND OpenWindow(const std::string& caption) {
  return FindWindowExW(nullptr, nullptr, nullptr, Wide(caption).c_str());
}

void SearchReaction(const std::string& onSearch);

HWND MakeWorkbench(const std::string& from, const std::string& onSearch) {
  HWND workbench = Make(nullptr, L"StandardWindow", from + " - 客服工作台");
  HWND search = Make(workbench, L"EditComponent", "");
  HWND title = Make(workbench, L"StandardLabel", "");
  HWND input = Make(workbench, L"RichEditComponent", "");
  Control& box = controls[search];
  box.Chat = input;
  box.Title = title;
  box.OnSearch = onSearch;
  return workbench;
}

void React(const std::string& buyer, const std::string& reaction) {
  for (const std::string& step : Split(reaction, ';')) {
    std::vector<std::string> words = Split(step, ' ');
    if (words.empty()) continue;
    const std::string& what = words[0];
    std::string from = words.size() > 1 ? words[1] : "";
    if (what == "chat") {
      MakeChat(buyer, from, words.size() > 2 && words[2] == "ctrl");
    } else if (what == "message-dialog") {
      MakeMessageDialog();
    } else if (what == "add-friend") {
      MakeAddFriend();
    } else if (what == "specified-user") {
      MakeSpecifiedUser({});
    } else if (what == "classic-workbench") {
      Make(nullptr, L"StandardWindow", from + "--客服工作台");
    } else if (what == "chooser" && words.size() > 2) {
      MakeChooser(Split(words[2], '|'), [buyer, from] { MakeChat(buyer, from, false); });
    } else if (what == "workbench") {
      if (!OpenWindow(from + " - 客服工作台")) MakeWorkbench(from, words.size() > 2 ? words[2] : "");
    }
  }
}

void SearchReaction(const std::string& onSearch) {
  if (onSearch == "specified") {
    MakeSpecifiedUser({});
  } else if (onSearch == "specified-message") {
    MakeSpecifiedUser([] { MakeMessageDialog(); });
  } else if (onSearch == "add-friend" || onSearch == "nobody-add-friend") {
    MakeAddFriend();
  }
}

// ---- Answers of the controls ----

void PressEnter(HWND window, Control& control) {
  std::wstring className = ClassName(window);
  if (className == L"RichEditComponent") {
    bool sends = control.CtrlEnter ? control.CtrlDown : !control.CtrlDown;
    std::wstring text = OwnText(window);
    // A key that does not send is ignored; an empty box sends nothing.
    if (!sends || text.empty()) return;
    transcript.push_back({Utf8(OwnText(GetAncestor(window, GA_ROOT))), control.Buyer, Utf8(text)});
    SetOwnText(window, L"");
    return;
  }
  if (!control.Chat) return;
  std::string buyer = Utf8(OwnText(window));
  Control& chat = controls[control.Chat];
  if (buyer.empty() || chat.Buyer == buyer) return;
  if (control.OnSearch.rfind("nobody", 0) != 0) {
    chat.Buyer = buyer;
    SetOwnText(control.Chat, L"");
    SetOwnText(control.Title, Wide(buyer));
  }
  SearchReaction(control.OnSearch);
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  auto found = controls.find(window);
  if (found == controls.end()) return DefWindowProcW(window, message, first, second);
  Control& control = found->second;
  switch (message) {
    case WM_SETTEXT:
      if (control.Refusals != 0) {
        if (control.Refusals > 0) --control.Refusals;
        return 0;
      }
      return DefWindowProcW(window, message, first, second) ? 1 : 0;
    case LB_SELECTSTRING: {
      const wchar_t* prefix = reinterpret_cast<const wchar_t*>(second);
      for (size_t i = 0; prefix && i < control.Entries.size(); ++i) {
        if (control.Entries[i].rfind(prefix, 0) == 0) {
          control.Selected = static_cast<int>(i);
          return control.Selected;
        }
      }
      return LB_ERR;
    }
    case WM_LBUTTONDOWN:
      return 0;
    case WM_LBUTTONUP: {
      // A copy: the action may destroy the button.
      std::function<void()> action = control.Click;
      if (action) action();
      return 0;
    }
    case WM_KEYDOWN:
      // Only the keys sent to the control count; the system-wide presses also arrive queued.
      if (!InSendMessage()) return 0;
      if (first == VK_CONTROL) control.CtrlDown = true;
      if (first == VK_RETURN) PressEnter(window, control);
      return 0;
    case WM_KEYUP:
      if (InSendMessage() && first == VK_CONTROL) control.CtrlDown = false;
      return 0;
    case WM_NCDESTROY:
      controls.erase(window);
      std::erase(topLevel, window);
      break;
  }
  return DefWindowProcW(window, message, first, second);
}

// ---- A hung window ----

DWORD WINAPI HungThread(LPVOID parameter) {
  auto* caption = static_cast<std::string*>(parameter);
  HWND chat = CreateWindowExW(0, L"StandardFrame", Wide(*caption).c_str(), WS_OVERLAPPEDWINDOW,
                              10, 10, 400, 300, nullptr, nullptr, instance, nullptr);
  delete caption;
  // Its input is of a class of its own that never answers in time.
  CreateWindowExW(0, L"TidewellFakeImHung", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, chat,
                  nullptr, instance, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// Set by "reset": the hung window answers again.
HANDLE unhang;

LRESULT CALLBACK HungProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_SETTEXT) WaitForSingleObject(unhang, 60000);
  return DefWindowProcW(window, message, first, second);
}

// ---- The script ----

std::string Run(const std::vector<std::string>& fields) {
  const std::string& what = fields[0];
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  if (what == "reset") {
    SetEvent(unhang);
    for (HWND window : std::vector<HWND>(topLevel)) DestroyWindow(window);
    transcript.clear();
    friendRequests.clear();
    linkReactions.clear();
  } else if (what == "classic-main") {
    Make(nullptr, L"StandardFrame", field(1) + "-阿里旺旺" + field(2) + "卖家版");
  } else if (what == "qianniu-main") {
    Make(nullptr, Wide(field(2)), field(1) + " - 千牛");
  } else if (what == "on-link") {
    linkReactions[field(1)] = field(2);
  } else if (what == "now") {
    React(field(1), field(2));
  } else if (what == "hung") {
    ResetEvent(unhang);
    CloseHandle(CreateThread(nullptr, 0, HungThread, new std::string(field(1)), 0, nullptr));
  } else if (what == "transcript") {
    std::string out;
    for (const ChatLine& line : transcript) {
      out += line.Window + "\t" + line.Buyer + "\t" + TranscriptEscaped(line.Text) + "\n";
    }
    return out;
  } else if (what == "friends") {
    std::string out;
    for (const std::string& request : friendRequests) out += TranscriptEscaped(request) + "\n";
    return out;
  } else if (what == "windows") {
    std::string out;
    for (HWND window : topLevel) out += Utf8(OwnText(window)) + "\n";
    return out;
  } else if (what == "open") {
    return OpenWindow(field(1)) ? "1\n" : "0\n";
  } else {
    return "error unknown command\n";
  }
  return "ok\n";
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == kRunCommand) {
    auto* command = reinterpret_cast<std::pair<std::vector<std::string>, std::string>*>(second);
    command->second = Run(command->first);
    return 0;
  }
  if (message == WM_COPYDATA) {
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(second);
    std::wstring link(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    std::string buyer = BuyerOfLink(Utf8(link));
    auto reaction = linkReactions.find(buyer);
    if (reaction != linkReactions.end()) React(buyer, reaction->second);
    return TRUE;
  }
  return DefWindowProcW(window, message, first, second);
}

// The script's connection: each line runs on the window thread, its answer goes back.
DWORD WINAPI ScriptThread(LPVOID parameter) {
  SOCKET listener = static_cast<SOCKET>(reinterpret_cast<UINT_PTR>(parameter));
  for (;;) {
    SOCKET peer = accept(listener, nullptr, nullptr);
    if (peer == INVALID_SOCKET) continue;
    std::string pending;
    char buffer[4096];
    int got;
    while ((got = recv(peer, buffer, sizeof buffer, 0)) > 0) {
      pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::pair<std::vector<std::string>, std::string> command{Split(line, '\t'), ""};
        if (command.first.empty()) command.first.emplace_back();
        SendMessageW(controlWindow, kRunCommand, 0, reinterpret_cast<LPARAM>(&command));
        std::string answer = command.second + ".\n";
        send(peer, answer.data(), static_cast<int>(answer.size()), 0);
      }
    }
    closesocket(peer);
  }
}

// Chat links of this Wine prefix come to this program.
void RegisterLinkHandler() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --link \"%1\"";
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\ddeexec");
  HKEY key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

int HandLink(const wchar_t* link) {
  HWND client = FindWindowW(kControlClass, nullptr);
  if (!client) return 1;
  COPYDATASTRUCT data = {};
  data.cbData = static_cast<DWORD>((wcslen(link)) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(link);
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, 20000, &answer)
             ? 0
             : 1;
}

// Without a window manager (Xvfb) Wine waits two seconds for each managed window to go;
// windows that no window manager manages go at once. Set before the first window is made.
void UnmanagedWindows() {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const wchar_t no[] = L"N";
    RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(no), sizeof no);
    RegCloseKey(key);
  }
}

int Serve(const wchar_t* portFile) {
  UnmanagedWindows();
  unhang = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.hInstance = instance;
  windowClass.lpfnWndProc = ControlProc;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  for (const wchar_t* name : kClasses) {
    windowClass.lpszClassName = name;
    if (!RegisterClassW(&windowClass)) {
      std::fprintf(stderr, "fakeim: cannot register %ls (%lu)\n", name, GetLastError());
      return 1;
    }
  }
  windowClass.lpfnWndProc = HungProc;
  windowClass.lpszClassName = L"TidewellFakeImHung";
  RegisterClassW(&windowClass);
  windowClass.lpfnWndProc = ControlWindowProc;
  windowClass.lpszClassName = kControlClass;
  RegisterClassW(&windowClass);
  controlWindow = CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
  RegisterLinkHandler();

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 1;
  }
  std::string port = std::to_string(ntohs(address.sin_port)) + "\n";
  std::wstring temporary = std::wstring(portFile) + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, port.data(), static_cast<DWORD>(port.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), portFile, MOVEFILE_REPLACE_EXISTING);
  CloseHandle(CreateThread(nullptr, 0, ScriptThread,
                           reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(listener)), 0, nullptr));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--serve") return Serve(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"--link") return HandLink(argv[2]);
  std::fputs("usage: fakeim.exe --serve PORTFILE | --link URL\n", stderr);
  return 2;
}
