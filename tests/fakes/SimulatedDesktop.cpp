/*
 * Keeps every simulated window in windows_ by handle, with each window's children in creation
 * order and the roots in topLevel_. Every entry point takes the recursive mutex, so scripted
 * actions (click actions, onSearch, onSend, onChosen) run under it and may call back in.
 * WindowSystem calls are logged through Describe into calls_. Messages go through Handle: it
 * stores text or a selection, closes windows, runs a button's click action, or passes Enter to
 * PressEnter. PressEnter either appends a chat line to transcript_ or switches a workbench chat to
 * the searched buyer.
 */
#include "tests/fakes/SimulatedDesktop.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
// These class tests decide how Handle and PressEnter treat a window; any other class keeps only
// its caption.
bool IsChatInput(const String& cls) { return cls == "RichEditComponent"; }
bool IsEdit(const String& cls) { return cls == "EditComponent" || cls == "SearchInput"; }
bool IsButton(const String& cls) { return cls == "Button" || cls == "StandardButton"; }
bool IsList(const String& cls) { return cls == "ListBox"; }

// Formats as uppercase hex with a 0x prefix, for example 13 gives "0xD". The 24 bytes fit "0x", 16
// digits and the terminator.
String Hex(std::uintmax_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%jX", value);
  return buffer;
}

String MessageName(WindowMessage message) {
  switch (message) {
    case WM_SETTEXT:
      return "WM_SETTEXT";
    case WM_CLOSE:
      return "WM_CLOSE";
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_CHAR:
      return "WM_CHAR";
    case WM_LBUTTONDOWN:
      return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
      return "WM_LBUTTONUP";
    case LB_SELECTSTRING:
      return "LB_SELECTSTRING";
    // A message with no name here is logged as its number in hex.
    default:
      return Hex(message);
  }
}

String Quoted(const String& text) { return "\"" + text + "\""; }

// The one class shared by the message dialog, the specified-user dialog, the friend dialog and the
// account chooser.
const String kDialogClass = "#32770";
}  // namespace

// ---- Windows of any kind ----

WindowHandle SimulatedDesktop::AddWindow(WindowHandle parent, const String& className,
                                         const String& caption) {
  std::lock_guard lock(mutex_);
  // Handles only count up, so a closed window's number is never handed out again and log lines
  // stay tied to one window. Handle 0 is never issued, which lets 0 mean "no window" throughout.
  WindowHandle handle = nextHandle_++;
  Window& window = windows_[handle];
  window.Parent = parent;
  window.Class = className;
  window.Caption = caption;
  // A parent that is not open, 0 included, makes the window top-level with Parent reset to 0.
  // TopLevelOf and Close therefore never follow a missing parent.
  if (Window* up = Find(parent)) {
    up->Children.push_back(handle);
  } else {
    window.Parent = 0;
    topLevel_.push_back(handle);
  }
  return handle;
}

void SimulatedDesktop::Close(WindowHandle handle) {
  std::lock_guard lock(mutex_);
  Window* window = Find(handle);
  if (!window) return;
  // The copy is needed because each recursive Close erases the child from this very vector.
  for (WindowHandle child : std::vector<WindowHandle>(window->Children)) Close(child);
  if (Window* parent = Find(window->Parent)) {
    std::erase(parent->Children, handle);
  } else {
    std::erase(topLevel_, handle);
  }
  // Closing the foreground window leaves no foreground window.
  if (foreground_ == handle) foreground_ = 0;
  windows_.erase(handle);
}

bool SimulatedDesktop::IsOpen(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  return Find(window) != nullptr;
}

void SimulatedDesktop::HideFromLookups(WindowHandle window, int lookups) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->HiddenLookups = lookups;
}

void SimulatedDesktop::Refuse(WindowHandle control, int times, int taken) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(control)) {
    // times of -1 refuses forever, because Refuses only counts down positive values.
    w->Refusals = times;
    w->TakenBeforeRefusals = taken;
  }
}

void SimulatedDesktop::Hang(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->Hung = true;
}

void SimulatedDesktop::IgnoreClose(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->IgnoresClose = true;
}

void SimulatedDesktop::SetButtonAnswers(WindowHandle button, LRESULT press, LRESULT release) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(button)) {
    w->PressAnswer = press;
    w->ReleaseAnswer = release;
  }
}

void SimulatedDesktop::OnClick(WindowHandle button, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(button)) w->Click = std::move(action);
}

void SimulatedDesktop::SetChat(WindowHandle input, const String& buyer, SendKey sendKey) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(input)) {
    w->Buyer = buyer;
    w->Key = sendKey;
  }
}

void SimulatedDesktop::SetListEntries(WindowHandle list, const StringArray& entries) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(list)) w->Entries = entries;
}

// ---- The IM clients' windows ----

WindowHandle SimulatedDesktop::AddClassicMain(const String& from, const String& edition) {
  // The caption joins the account, the client's fixed name and the edition, and FindWindow matches
  // it exactly.
  return AddWindow(0, "StandardFrame", from + "-阿里旺旺" + edition + "卖家版");
}

WindowHandle SimulatedDesktop::AddClassicChat(const String& to, const String& from,
                                              SendKey sendKey) {
  // Holding the lock across the nested AddWindow calls lets other threads see the whole window
  // tree appear at once.
  std::lock_guard lock(mutex_);
  WindowHandle chat = AddWindow(0, "StandardFrame", to + " - " + from);
  AddWindow(chat, "StandardButton", "发送");
  WindowHandle panel = AddWindow(chat, "StandardPanel", "");
  // The input sits inside a panel, so finding it takes a descendant search such as FindChild, not
  // a look at direct children.
  WindowHandle input = AddWindow(panel, "RichEditComponent", "");
  SetChat(input, to, sendKey);
  return chat;
}

WindowHandle SimulatedDesktop::AddClassicWorkbench(const String& from) {
  return AddWindow(0, "StandardWindow", from + "--客服工作台");
}

WindowHandle SimulatedDesktop::AddQianniuMain(const String& from, const String& className) {
  return AddWindow(0, className, from + " - 千牛");
}

WindowHandle SimulatedDesktop::AddQianniuWorkbench(const String& from, SendKey sendKey,
                                                   std::function<void(const String&)> onSearch) {
  std::lock_guard lock(mutex_);
  WindowHandle workbench = AddWindow(0, "StandardWindow", from + " - 客服工作台");
  WindowHandle search = AddWindow(workbench, "EditComponent", "");
  WindowHandle title = AddWindow(workbench, "StandardLabel", "");
  WindowHandle input = AddWindow(workbench, "RichEditComponent", "");
  SetChat(input, "", sendKey);
  // Links the search box to the input it opens chats in. The title label is linked too, so that
  // WindowText of the label reports the input's current buyer.
  Window& box = windows_[search];
  box.Chat = input;
  box.Search = std::move(onSearch);
  windows_[title].TitleOf = input;
  return workbench;
}

void SimulatedDesktop::SearchFindsNobody(WindowHandle workbench) {
  std::lock_guard lock(mutex_);
  // FindChild finds the search box because it is the workbench's first child, ahead of any other
  // EditComponent.
  if (Window* box = Find(FindChild(workbench, "EditComponent"))) box->FindsNobody = true;
}

WindowHandle SimulatedDesktop::AddMessageDialog() { return AddWindow(0, kDialogClass, "阿里旺旺"); }

WindowHandle SimulatedDesktop::AddSpecifiedUserDialog(std::function<void()> onSend) {
  std::lock_guard lock(mutex_);
  WindowHandle dialog = AddWindow(0, kDialogClass, "指定用户发送");
  AddWindow(dialog, "StandardButton", "取 消");
  WindowHandle send = AddWindow(dialog, "StandardButton", "发 送");
  // The dialog closes before onSend runs, so onSend already finds it gone. The action runs from
  // Handle with the mutex held.
  OnClick(send, [this, dialog, onSend = std::move(onSend)] {
    Close(dialog);
    if (onSend) onSend();
  });
  return dialog;
}

WindowHandle SimulatedDesktop::AddFriendDialog() {
  std::lock_guard lock(mutex_);
  WindowHandle dialog = AddWindow(0, kDialogClass, "添加好友");
  WindowHandle text = AddWindow(dialog, "EditComponent", "");
  AddWindow(dialog, "SearchInput", "");
  AddWindow(dialog, "StandardButton", "取  消");
  WindowHandle ok = AddWindow(dialog, "StandardButton", "确  定");
  OnClick(ok, [this, dialog, text] {
    // The request is the text box's text at the moment of the click.
    friendRequests_.push_back(TextOf(text));
    Close(dialog);
  });
  return dialog;
}

WindowHandle SimulatedDesktop::AddAccountChooser(const StringArray& entries,
                                                 std::function<void(const String&)> onChosen,
                                                 bool listFirst) {
  std::lock_guard lock(mutex_);
  WindowHandle chooser = AddWindow(0, kDialogClass, "请选择已登录的阿里旺旺帐号");
  WindowHandle list = 0;
  // The order of AddWindow calls fixes the children's order, and so the order in which
  // EnumChildWindows reports the list and the button.
  if (listFirst) list = AddWindow(chooser, "ListBox", "");
  WindowHandle button = AddWindow(chooser, "Button", "确定");
  if (!listFirst) list = AddWindow(chooser, "ListBox", "");
  SetListEntries(list, entries);
  OnClick(button, [this, chooser, list, onChosen = std::move(onChosen)] {
    // The selection is read before Close erases the list.
    String chosen = SelectedEntry(list);
    Close(chooser);
    if (onChosen) onChosen(chosen);
  });
  return chooser;
}

// ---- What happened ----

std::vector<SimulatedDesktop::ChatLine> SimulatedDesktop::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<String> SimulatedDesktop::FriendRequests() const {
  std::lock_guard lock(mutex_);
  return friendRequests_;
}

std::vector<String> SimulatedDesktop::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<String> SimulatedDesktop::CallsTo(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  // The trailing space keeps window 7 from matching "#70". Only calls that log a Describe of the
  // window as their first argument carry the tag; FindWindow lines log only the handle found.
  String tag = "(#" + std::to_string(window) + " ";
  std::vector<String> lines;
  for (const String& line : calls_) {
    if (line.find(tag) != String::npos) lines.push_back(line);
  }
  return lines;
}

WindowHandle SimulatedDesktop::FindChild(WindowHandle parent, const String& className) const {
  std::lock_guard lock(mutex_);
  const Window* window = Find(parent);
  if (!window) return 0;
  for (WindowHandle child : window->Children) {
    // Find(child) cannot be null here, because Close removes each closed window from its parent's
    // children.
    if (Find(child)->Class == className) return child;
    if (WindowHandle found = FindChild(child, className)) return found;
  }
  return 0;
}

String SimulatedDesktop::TextOf(WindowHandle control) const {
  std::lock_guard lock(mutex_);
  const Window* window = Find(control);
  return window ? window->Text : "";
}

String SimulatedDesktop::SelectedEntry(WindowHandle list) const {
  std::lock_guard lock(mutex_);
  const Window* window = Find(list);
  // With no selection (Selected -1) or a closed list, the answer is "".
  if (!window || window->Selected < 0) return "";
  return window->Entries[window->Selected];
}

bool SimulatedDesktop::IsMinimised(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  return w && w->Minimised;
}

WindowHandle SimulatedDesktop::Foreground() const {
  std::lock_guard lock(mutex_);
  return foreground_;
}

// ---- WindowSystem ----

WindowHandle SimulatedDesktop::FindWindowEx(const String& className, const String& caption) {
  std::lock_guard lock(mutex_);
  // Only top-level windows are searched, in the order they were added.
  WindowHandle found =
      Lookup([&](const Window& w) { return w.Class == className && w.Caption == caption; });
  Log("FindWindowEx(" + Quoted(className) + ", " + Quoted(caption) +
      ") = " + std::to_string(found));
  return found;
}

WindowHandle SimulatedDesktop::FindWindow(const String& caption) {
  std::lock_guard lock(mutex_);
  WindowHandle found = Lookup([&](const Window& w) { return w.Caption == caption; });
  Log("FindWindow(" + Quoted(caption) + ") = " + std::to_string(found));
  return found;
}

void SimulatedDesktop::EnumChildWindows(WindowHandle parent, const Visitor& visit) {
  std::lock_guard lock(mutex_);
  Log("EnumChildWindows(" + Describe(parent) + ")");
  bool stopped = false;
  // The one stopped flag is shared by the whole recursion, so a false from the visitor ends the
  // walk at every depth.
  Visit(parent, visit, stopped);
}

String SimulatedDesktop::ClassName(WindowHandle window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  return w ? w->Class : "";
}

String SimulatedDesktop::WindowText(WindowHandle window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  // A hung window reads as "". A chat title reads its linked input's buyer, not its own caption.
  if (!w || w->Hung) return "";
  if (const Window* chat = Find(w->TitleOf)) return chat->Buyer;
  return w->Caption;
}

LRESULT SimulatedDesktop::SendMessage(WindowHandle window, WindowMessage message, WPARAM wParam,
                                      LPARAM lParam) {
  std::lock_guard lock(mutex_);
  // The call line is built before Handle runs, so it still names the window's class even if the
  // message closes it.
  String call = "SendMessage(" + Describe(window) + ", " + MessageName(message) + ", " +
                Hex(wParam) + ", " + Hex(lParam) + ")";
  LRESULT answer = Handle(window, message, wParam, lParam, nullptr);
  // Logging after Handle puts lines for calls made by click actions ahead of this call's own line.
  Log(call + " = " + std::to_string(answer));
  return answer;
}

LRESULT SimulatedDesktop::SendTextMessage(WindowHandle window, WindowMessage message, WPARAM wParam,
                                          const String& text) {
  std::lock_guard lock(mutex_);
  String call = "SendMessage(" + Describe(window) + ", " + MessageName(message) + ", " +
                Hex(wParam) + ", " + Quoted(text) + ")";
  // The text goes by pointer and lParam as 0. For WM_SETTEXT and LB_SELECTSTRING, a null pointer
  // is read as an empty string.
  LRESULT answer = Handle(window, message, wParam, 0, &text);
  Log(call + " = " + std::to_string(answer));
  return answer;
}

bool SimulatedDesktop::ShowWindow(WindowHandle window, int command) {
  std::lock_guard lock(mutex_);
  Window* w = Find(window);
  // Any command other than SW_SHOWMINIMIZED counts as not minimised.
  if (w) w->Minimised = command == SW_SHOWMINIMIZED;
  Log("ShowWindow(" + Describe(window) + ", " + std::to_string(command) + ")");
  return w != nullptr;
}

bool SimulatedDesktop::SetForegroundWindow(WindowHandle window) {
  std::lock_guard lock(mutex_);
  bool open = Find(window) != nullptr;
  if (open) foreground_ = window;
  Log("SetForegroundWindow(" + Describe(window) + ")");
  return open;
}

void SimulatedDesktop::KeybdEvent(VirtualKey key, std::uint8_t scanCode, std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  // Only VK_CONTROL is tracked. A flags value without KEYEVENTF_KEYUP holds it down system-wide,
  // and PressEnter combines that with the window's own Ctrl state.
  if (key == VK_CONTROL) systemCtrlDown_ = (flags & KEYEVENTF_KEYUP) == 0;
  Log("KeybdEvent(" + Hex(key) + ", " + Hex(scanCode) + ", " + Hex(flags) + ")");
}

std::uint32_t SimulatedDesktop::MapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
  std::lock_guard lock(mutex_);
  std::uint32_t scan = 0;
  // Only these two keys map to a scan code; every other code and map type gives 0.
  if (mapType == MAPVK_VK_TO_VSC && code == VK_CONTROL) scan = 0x1D;
  if (mapType == MAPVK_VK_TO_VSC && code == VK_RETURN) scan = 0x1C;
  Log("MapVirtualKey(" + Hex(code) + ", " + std::to_string(mapType) + ") = " + Hex(scan));
  return scan;
}

// ---- Inner working ----

SimulatedDesktop::Window* SimulatedDesktop::Find(WindowHandle window) {
  // The pointer stays valid until that one window is erased, since std::map erase leaves other
  // elements in place.
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

const SimulatedDesktop::Window* SimulatedDesktop::Find(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

// Climbs Parent links up to the root. A handle that is not open is returned unchanged.
WindowHandle SimulatedDesktop::TopLevelOf(WindowHandle window) const {
  const Window* w = Find(window);
  while (w && w->Parent != 0) {
    window = w->Parent;
    w = Find(window);
  }
  return window;
}

WindowHandle SimulatedDesktop::Lookup(const std::function<bool(const Window&)>& matches) {
  for (WindowHandle handle : topLevel_) {
    // topLevel_ holds only open handles, so operator[] never inserts here.
    Window& window = windows_[handle];
    if (!matches(window)) continue;
    // HiddenLookups counts down only on lookups the window matches. A later matching top-level
    // window can then be found in its place.
    if (window.HiddenLookups > 0) {
      --window.HiddenLookups;
      continue;
    }
    return handle;
  }
  return 0;
}

void SimulatedDesktop::Visit(WindowHandle parent, const Visitor& visit, bool& stopped) {
  const Window* window = Find(parent);
  if (!window) return;
  // A copy: the visitor may close windows while the walk goes on.
  for (WindowHandle child : std::vector<WindowHandle>(window->Children)) {
    if (stopped) return;
    // Skips children that the visitor closed earlier in this walk.
    if (!Find(child)) continue;
    if (!visit(child)) {
      stopped = true;
      return;
    }
    // Depth-first: each window is visited before its descendants, and those before its next
    // sibling.
    Visit(child, visit, stopped);
  }
}

LRESULT SimulatedDesktop::Handle(WindowHandle handle, WindowMessage message, WPARAM wParam, LPARAM,
                                 const String* text) {
  Window* window = Find(handle);
  // Unknown and hung windows answer 0 to every message, without taking any effect.
  if (!window || window->Hung) return 0;
  switch (message) {
    case WM_SETTEXT:
      if (Refuses(*window)) return 0;
      if (IsChatInput(window->Class) || IsEdit(window->Class)) {
        window->Text = text ? *text : String();
      } else {
        window->Caption = text ? *text : String();
      }
      // 1 reports a stored text; a refusal answers 0.
      return 1;
    case LB_SELECTSTRING: {
      if (!IsList(window->Class)) return 0;
      // A refused selection answers -1, the same as no match, and leaves the old selection in
      // place.
      if (Refuses(*window)) return -1;
      String prefix = text ? *text : String();
      for (size_t i = 0; i < window->Entries.size(); ++i) {
        // The first entry starting with the prefix is selected. For example, entries {"ab", "abc"}
        // with prefix "ab" give 0, and an empty prefix always picks entry 0 when the list has
        // entries.
        if (window->Entries[i].starts_with(prefix)) {
          window->Selected = static_cast<int>(i);
          return window->Selected;
        }
      }
      return -1;
    }
    case WM_CLOSE:
      // window is not touched after Close, which erases it.
      if (!window->IgnoresClose) Close(handle);
      return 0;
    case WM_LBUTTONDOWN:
      return IsButton(window->Class) ? window->PressAnswer : 0;
    case WM_LBUTTONUP: {
      if (!IsButton(window->Class)) return 0;
      // The answer is read before the action runs, because the action may close the button and
      // erase window.
      LRESULT answer = window->ReleaseAnswer;
      // A copy: the action may close the button.
      std::function<void()> action = window->Click;
      if (action) action();
      return answer;
    }
    case WM_KEYDOWN:
      if (wParam == VK_CONTROL) window->CtrlDown = true;
      // Only the key press acts on Enter; its release does nothing.
      if (wParam == VK_RETURN) PressEnter(handle, *window);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_CONTROL) window->CtrlDown = false;
      return 0;
    default:
      return 0;
  }
}

bool SimulatedDesktop::Refuses(Window& control) {
  // Accepted texts come first. For example, Refuse(c, 2, 1) accepts one text, refuses the next
  // two, and then accepts again.
  if (control.TakenBeforeRefusals > 0) {
    --control.TakenBeforeRefusals;
    return false;
  }
  if (control.Refusals == 0) return false;
  if (control.Refusals > 0) --control.Refusals;
  return true;
}

void SimulatedDesktop::PressEnter(WindowHandle handle, Window& control) {
  if (IsChatInput(control.Class)) {
    bool ctrl = systemCtrlDown_ || control.CtrlDown;
    // With Enter, Ctrl held blocks sending. With CtrlEnter, only Ctrl held sends.
    bool sends = control.Key == SendKey::Enter ? !ctrl : ctrl;
    // A key that does not send is ignored; an empty box sends nothing.
    if (!sends || control.Text.empty()) return;
    // The line names the top-level window by its caption as WindowText reads it, so a hung
    // top-level gives "". The buyer is the input's at that moment.
    transcript_.push_back({WindowText(TopLevelOf(handle)), control.Buyer, control.Text});
    control.Text.clear();
    return;
  }
  // Any other window with no linked chat input ignores Enter.
  if (control.Chat == 0 || control.Text.empty()) return;
  Window* chat = Find(control.Chat);
  // A search for the buyer already open does nothing, and onSearch does not run.
  if (!chat || chat->Buyer == control.Text) return;
  String buyer = control.Text;
  // With FindsNobody, the chat keeps its buyer and text, yet onSearch still runs.
  if (!control.FindsNobody) {
    chat->Buyer = buyer;
    chat->Text.clear();
  }
  // The copy keeps the callback alive even if the callback changes or closes this window.
  std::function<void(const String&)> search = control.Search;
  if (search) search(buyer);
}

// Callers already hold the mutex, so calls_ grows in the order the calls finish.
void SimulatedDesktop::Log(const String& line) { calls_.push_back(line); }

String SimulatedDesktop::Describe(WindowHandle window) const {
  const Window* w = Find(window);
  // A closed handle still logs its number, with "(gone)" for the class.
  return "#" + std::to_string(window) + " " + (w ? w->Class : String("(gone)"));
}
