// The IM delivery agent: delivers one text to one buyer through the IM client on the seller's
// desktop (the classic AliWangWang seller edition or the Qianniu workbench) by opening the
// buyer's chat through the marketplace's IM web-launch link and driving the client's windows.
// A buyer who cannot be reached now has the text parked as a retry entry, which the retry
// check pastes once the buyer's chat window is open.
#pragma once

#include "basekit/String.h"
#include "platform/WindowSystem.h"

class Wangwang {
 public:
  // Delivers through the client that the setting wangwang_send_tool names ("1" the
  // workbench client, anything else the classic one). True when the text was sent into the
  // buyer's chat or parked for retry; false when the client is missing or unusable, no chat
  // came up, or the chat did not take the text.
  bool SendToWW(const String& to, const String& from, const String& msg, const String& orderId);
  // The classic client's procedure; the chat gets the text with the order number in front.
  bool SendToWWByAliww(const String& to, const String& from, const String& msg,
                       const String& orderId);
  // The workbench client's procedure; the chat gets the text unchanged, and only when the
  // workbench shows the buyer's chat after the search. An add-friend dialog after the search
  // sends the friend request and parks the text.
  bool _sendByQianniu(const String& to, const String& from, const String& msg,
                      const String& orderId);
  // Fills in and confirms the client's add-friend dialog.
  void AddFriend(WindowHandle dialog);

  // Parks a text for the buyer as a retry entry (queue type 3). A queue failure is raised.
  void AddToRetryList(const String& to, const String& from, const String& msg,
                      const String& orderId);
  // When wangwang_initiative_enable is "1": drops the expired retry entries and pastes the
  // others into their buyers' chat windows that are open now. A queue failure is raised.
  void CheckRetryList();
};
