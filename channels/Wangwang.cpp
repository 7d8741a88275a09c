#include "channels/Wangwang.h"

#include "basekit/Log.h"
#include "basekit/Time.h"
#include "basekit/UrlEscape.h"
#include "channels/ChatLinkForm.h"
#include "channels/HandleInfo.h"
#include "channels/MessageBox.h"
#include "channels/OpenWeb.h"
#include "channels/WangwangVisitors.h"
#include "store/SystemConfig.h"

namespace {
// The client's dialogs, found by caption alone.
const String kMessageDialog = "阿里旺旺";  // after the chat link: the buyer cannot be reached
const String kSpecifiedUser = "指定用户发送";
const String kAddFriend = "添加好友";
const String kAccountChooser = "请选择已登录的阿里旺旺帐号";

const String kNoClassicClient = "您当前使用的旺旺发货模式，请确定您使用的是旺旺卖家版！";
const String kClassicWorkbench = "现在您的旺旺是使用的工作台模式。请关闭工作台模式！";
const String kNoWorkbenchClient =
    "现在您使用的是千牛发货模式，请确认您正在使用千牛！\n请确定您已经启动帐号：";
const String kFriendRequest = "请联系我获取发货信息";

constexpr int kAttempts = 10;
constexpr int kProbes = 10;
// Account-chooser steps within one attempt that restart the probes; a chooser that stays open
// after that counts as nothing found.
constexpr int kChooserRounds = 3;
// Presses or releases of the chooser's button while it answers non-zero.
constexpr int kChooserClickTries = 10;
// Windows of one caption closed in a row (a window that never closes ends the loop).
constexpr int kCloseAllBound = 10;
constexpr int kFriendClickTries = 5;

String ChatLink(const String& to) { return ChatLinkFront() + QueryEscape(to) + ChatLinkBack(); }

void Prompt(const String& text) { CurrentMessageBoxes().Show("提示", text); }

WindowHandle FindByCaption(const String& caption) {
  return CurrentWindowSystem().FindWindow(caption);
}

void CloseAll(const String& caption) {
  for (int closed = 0; closed < kCloseAllBound; ++closed) {
    WindowHandle window = FindByCaption(caption);
    if (window == 0) return;
    SendClose(window);
  }
}

// Sends the press or release to the chooser's button while the chooser is open, until the
// button answers 0.
void ClickChooser(WindowHandle button, WindowMessage message) {
  for (int attempt = 0; attempt < kChooserClickTries && FindByCaption(kAccountChooser) != 0;
       ++attempt) {
    if (CurrentWindowSystem().SendMessage(button, message, MK_LBUTTON, ClickPoint(5, 5)) == 0) {
      return;
    }
    Sleep(1);
  }
}

void ChooseAccount(WindowHandle chooser, const String& from) {
  HandleInfo info;
  info.Txt = from + "[淘宝网]";
  CurrentWindowSystem().EnumChildWindows(
      chooser, [&](WindowHandle child) { return enumSetList(child, info); });
  // Confirming while another account is selected would log that account in.
  if (info.ListBox == 0) return;
  ClickChooser(info.Button, WM_LBUTTONDOWN);
  ClickChooser(info.Button, WM_LBUTTONUP);
}

// The buyer is not the seller's friend: the request goes out and the text waits for the chat.
bool BefriendAndPark(Wangwang& agent, WindowHandle dialog, const String& to, const String& from,
                     const String& msg, const String& orderId) {
  agent.AddFriend(dialog);
  agent.AddToRetryList(to, from, msg, orderId);
  SendClose(dialog);
  return true;
}

bool PasteIntoChat(WindowHandle chat, const String& text) {
  CurrentWindowSystem().ShowWindow(chat, SW_SHOWMINIMIZED);
  bool served = PasteText(chat, text);
  Sleep(1);
  SendClose(chat);
  return served;
}
}  // namespace

bool Wangwang::SendToWW(const String& to, const String& from, const String& msg,
                        const String& orderId) {
  if (GetSystemConfigInstance()->Get("wangwang_send_tool").ToInt() == 1) {
    return _sendByQianniu(to, from, msg, orderId);
  }
  return SendToWWByAliww(to, from, msg, orderId);
}

bool Wangwang::SendToWWByAliww(const String& to, const String& from, const String& msg,
                               const String& orderId) {
  WindowSystem& windows = CurrentWindowSystem();
  WindowHandle client = windows.FindWindowEx("StandardFrame", from + "-阿里旺旺2013卖家版");
  if (client == 0) client = windows.FindWindowEx("StandardFrame", from + "-阿里旺旺2012卖家版");
  if (client == 0) {
    Prompt(kNoClassicClient);
    return false;
  }
  const String chatCaption = to + " - " + from;
  const String text = "订单：" + orderId + "的发货内容：\r\n" + msg;
  const String workbenchCaption = from + "--客服工作台";
  const String link = ChatLink(to);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (WindowHandle dialog = FindByCaption(kMessageDialog)) SendClose(dialog);
    if (!openWeb(link)) {
      Sleep(3);
      continue;
    }
    int chooserRounds = 0;
    for (int probe = 0; probe < kProbes; ++probe) {
      if (WindowHandle chat = windows.FindWindowEx("StandardFrame", chatCaption)) {
        return PasteIntoChat(chat, text);
      }
      if (WindowHandle dialog = FindByCaption(kMessageDialog)) {
        AddToRetryList(to, from, msg, orderId);
        SendClose(dialog);
        return true;
      }
      if (WindowHandle dialog = FindByCaption(kSpecifiedUser)) {
        SendClose(dialog);
        Sleep(1);
      }
      if (windows.FindWindowEx("StandardWindow", workbenchCaption) != 0) {
        Prompt(kClassicWorkbench);
        return false;
      }
      if (WindowHandle dialog = FindByCaption(kAddFriend)) {
        return BefriendAndPark(*this, dialog, to, from, msg, orderId);
      }
      if (chooserRounds < kChooserRounds) {
        if (WindowHandle chooser = FindByCaption(kAccountChooser)) {
          ++chooserRounds;
          ChooseAccount(chooser, from);
          probe = 0;  // the next probe is probe 1, at once
          continue;
        }
      }
      Sleep(3);
    }
  }
  return false;
}

bool Wangwang::_sendByQianniu(const String& to, const String& from, const String& msg,
                              const String& orderId) {
  WindowSystem& windows = CurrentWindowSystem();
  const String clientCaption = from + " - 千牛";
  WindowHandle client = windows.FindWindowEx("StandardWindow", clientCaption);
  if (client == 0) client = windows.FindWindowEx("QWidget", clientCaption);
  if (client == 0) {
    Prompt(kNoWorkbenchClient + from);
    return false;
  }
  const String workbenchCaption = from + " - 客服工作台";
  if (WindowHandle workbench = windows.FindWindowEx("StandardWindow", workbenchCaption)) {
    SendClose(workbench);
    Sleep(1);
  }
  const String link = ChatLink(to);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!openWeb(link)) {
      Sleep(3);
      continue;
    }
    Sleep(3);
    CloseAll(kMessageDialog);
    CloseAll(kSpecifiedUser);
    WindowHandle workbench = windows.FindWindowEx("StandardWindow", workbenchCaption);
    if (workbench == 0) {
      Sleep(3);
      continue;
    }
    bool searched = SearchBuyer(workbench, to);
    Sleep(1);
    // Without the buyer's name in the search box the open chat may be another buyer's.
    if (!searched) continue;
    if (WindowHandle dialog = FindByCaption(kSpecifiedUser)) {
      windows.EnumChildWindows(dialog, enumWindowCallbackForZDFS);
      Sleep(1);
      if (WindowHandle message = FindByCaption(kMessageDialog)) {
        LogLine("ERROR Dialog Found!");
        AddToRetryList(to, from, msg, orderId);
        LogLine("Record OK,Close Dialog");
        SendClose(message);
        return true;
      }
    }
    // A buyer who is no friend gets the dialog instead of a chat.
    if (WindowHandle dialog = FindByCaption(kAddFriend)) {
      return BefriendAndPark(*this, dialog, to, from, msg, orderId);
    }
    // A search that finds nobody leaves the chat that was open, perhaps another buyer's.
    if (!ChatShowsBuyer(workbench, to)) {
      LogLine("ERROR the workbench does not show the buyer's chat after the search");
      continue;
    }
    bool served = PasteText(workbench, msg);
    Sleep(1);
    SendClose(workbench);
    return served;
  }
  return false;
}

void Wangwang::AddFriend(WindowHandle dialog) {
  WindowSystem& windows = CurrentWindowSystem();
  HandleInfo info;
  auto collect = [&] {
    windows.EnumChildWindows(dialog,
                             [&](WindowHandle child) { return enumAddFriendWin(child, info); });
  };
  collect();
  if (info.TextInput == 0) collect();
  if (info.TextInput != 0) {
    windows.SetForegroundWindow(info.TextInput);
    windows.SendTextMessage(info.TextInput, WM_SETTEXT, 0, kFriendRequest);
  }
  LRESULT release = 1;
  if (info.Button != 0) {
    for (int attempt = 0; attempt < kFriendClickTries; ++attempt) {
      windows.SendMessage(info.Button, WM_LBUTTONDOWN, MK_LBUTTON, ClickPoint(35, 14));
      release = windows.SendMessage(info.Button, WM_LBUTTONUP, MK_LBUTTON, ClickPoint(35, 14));
      if (release == 0) break;
      Sleep(1);
    }
  }
  // A dialog whose button took the click closes itself.
  if (info.Button == 0 || release > 0) SendClose(dialog);
}
