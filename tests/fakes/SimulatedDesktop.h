// A scripted desktop for the IM delivery's tests: it stands in for the window system and for
// the IM clients on it (the classic client's main and chat windows, the workbench windows and
// the client's dialogs), answers window messages the way those controls do, keeps a transcript
// of every text that a chat sent to its buyer, and logs every call it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "basekit/String.h"
#include "platform/WindowSystem.h"

class SimulatedDesktop final : public WindowSystem {
 public:
  // Which key press makes a chat send the text in its input box.
  enum class SendKey { Enter, CtrlEnter };

  // One text that reached a buyer: the top-level window it was sent from, the buyer the
  // chat was with, and the text.
  struct ChatLine {
    String Window;
    String Buyer;
    String Text;
    bool operator==(const ChatLine&) const = default;
  };

  // ---- Windows of any kind ----
  // A window of the class and caption (parent 0: a top-level one). The class decides how it
  // answers: "RichEditComponent" is a chat input, "EditComponent" and "SearchInput" are edit
  // boxes, "ListBox" a list, "Button" and "StandardButton" buttons; any other class holds only
  // its caption.
  WindowHandle AddWindow(WindowHandle parent, const String& className, const String& caption);
  // The window and its descendants disappear.
  void Close(WindowHandle window);
  bool IsOpen(WindowHandle window) const;
  // The next `lookups` searches that would find the window miss it (it is still coming up).
  void HideFromLookups(WindowHandle window, int lookups);
  // The next `times` texts or selections sent to the control are refused (-1: all of them),
  // after the control has taken `taken` more.
  void Refuse(WindowHandle control, int times, int taken = 0);
  // The window's thread hangs: every message to it ends at the window system's bound,
  // answered 0, and its caption reads as "".
  void Hang(WindowHandle window);
  // The window ignores WM_CLOSE.
  void IgnoreClose(WindowHandle window);
  // What a button answers to a click's press and release (both 0 unless set).
  void SetButtonAnswers(WindowHandle button, LRESULT press, LRESULT release);
  // Runs after each release of a click on the button.
  void OnClick(WindowHandle button, std::function<void()> action);
  // A chat input's buyer and send key (a new chat input: no buyer, Enter).
  void SetChat(WindowHandle input, const String& buyer, SendKey sendKey);
  void SetListEntries(WindowHandle list, const StringArray& entries);

  // ---- The IM clients' windows ----
  // Classic client main window of the edition "2013" or "2012".
  WindowHandle AddClassicMain(const String& from, const String& edition = "2013");
  // Classic chat window "to - from" with its input box; gives the window.
  WindowHandle AddClassicChat(const String& to, const String& from,
                              SendKey sendKey = SendKey::Enter);
  // The classic client's workbench mode window.
  WindowHandle AddClassicWorkbench(const String& from);
  // Workbench client main window, of class "StandardWindow" or "QWidget".
  WindowHandle AddQianniuMain(const String& from, const String& className = "StandardWindow");
  // Workbench window with its buyer search box, the title of the open chat (a "StandardLabel"
  // captioned with the chat's buyer) and the chat input; a search for a buyer opens that
  // buyer's chat and then runs onSearch with the buyer's name.
  WindowHandle AddQianniuWorkbench(const String& from, SendKey sendKey = SendKey::Enter,
                                   std::function<void(const String&)> onSearch = {});
  // Searches in this workbench find nobody: the open chat stays as it was, and onSearch runs.
  void SearchFindsNobody(WindowHandle workbench);
  // The client's message dialog "阿里旺旺".
  WindowHandle AddMessageDialog();
  // "指定用户发送": its "发 送" button closes it and then runs onSend.
  WindowHandle AddSpecifiedUserDialog(std::function<void()> onSend = {});
  // "添加好友" with its text box, search box and "确  定" button; the button sends the text
  // box's text as a friend request and closes the dialog.
  WindowHandle AddFriendDialog();
  // "请选择已登录的阿里旺旺帐号" with a button and a list of the entries (the button first
  // unless listFirst); the button's release closes it and runs onChosen with the selected entry
  // ("" when none).
  WindowHandle AddAccountChooser(const StringArray& entries,
                                 std::function<void(const String&)> onChosen = {},
                                 bool listFirst = false);

  // ---- What happened ----
  std::vector<ChatLine> Transcript() const;
  std::vector<String> FriendRequests() const;
  // Every call, one line each, such as
  // "SendMessage(#7 RichEditComponent, WM_KEYDOWN, 0xD, 0x40000000) = 0".
  std::vector<String> Calls() const;
  // The calls that went to one window (its "#handle " lines).
  std::vector<String> CallsTo(WindowHandle window) const;
  // The first descendant of the class, depth-first, or 0.
  WindowHandle FindChild(WindowHandle parent, const String& className) const;
  String TextOf(WindowHandle control) const;
  String SelectedEntry(WindowHandle list) const;
  bool IsMinimised(WindowHandle window) const;
  WindowHandle Foreground() const;

  // ---- WindowSystem ----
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

 private:
  struct Window {
    WindowHandle Parent = 0;
    String Class;
    String Caption;
    std::vector<WindowHandle> Children;
    String Text;
    int HiddenLookups = 0;
    int Refusals = 0;
    int TakenBeforeRefusals = 0;
    bool Hung = false;
    bool IgnoresClose = false;
    bool Minimised = false;
    LRESULT PressAnswer = 0;
    LRESULT ReleaseAnswer = 0;
    std::function<void()> Click;
    // Chat input
    String Buyer;
    SendKey Key = SendKey::Enter;
    bool CtrlDown = false;
    // Search box: the chat input it opens chats in, and what runs after a search.
    WindowHandle Chat = 0;
    std::function<void(const String&)> Search;
    bool FindsNobody = false;
    // Chat title: the chat input whose buyer it shows.
    WindowHandle TitleOf = 0;
    // List box
    StringArray Entries;
    int Selected = -1;
  };

  Window* Find(WindowHandle window);
  const Window* Find(WindowHandle window) const;
  WindowHandle TopLevelOf(WindowHandle window) const;
  WindowHandle Lookup(const std::function<bool(const Window&)>& matches);
  void Visit(WindowHandle parent, const Visitor& visit, bool& stopped);
  LRESULT Handle(WindowHandle handle, WindowMessage message, WPARAM wParam, LPARAM lParam,
                 const String* text);
  void PressEnter(WindowHandle handle, Window& input);
  // True when a text or selection sent to the control is refused (and counts it).
  static bool Refuses(Window& control);
  void Log(const String& line);
  String Describe(WindowHandle window) const;

  // Held for every call; scripted actions run under it and may call back in.
  mutable std::recursive_mutex mutex_;
  std::map<WindowHandle, Window> windows_;
  std::vector<WindowHandle> topLevel_;
  WindowHandle nextHandle_ = 0x100;
  WindowHandle foreground_ = 0;
  bool systemCtrlDown_ = false;
  std::vector<ChatLine> transcript_;
  std::vector<String> friendRequests_;
  std::vector<String> calls_;
};
