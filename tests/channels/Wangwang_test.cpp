/*
 * Tests for Wangwang().SendToWW, which delivers a text to a buyer through one of two desktop
 * clients, run against the simulated desktop, browser, message boxes and clock of ImDesktopTest.
 * The wangwang_send_tool setting picks the client: "1" selects the workbench client and every
 * other value the classic one. Each send either pastes the text into the buyer's chat and returns
 * true, parks it in the message queue and still returns true, or shows a box or runs out of
 * attempts and returns false. Spent() checks the simulated waiting, and the link opened in the
 * browser is the step at which tests make windows appear.
 */
#include "channels/Wangwang.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "store/MsgQueue.h"
#include "store/StoreReset.h"
#include "store/SystemConfig.h"
#include "tests/channels/ImDesktop.h"
#include "tests/fakes/TempDir.h"

using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;
using ChatLine = SimulatedDesktop::ChatLine;
using Box = std::pair<String, String>;  // title, text
using SendKey = SimulatedDesktop::SendKey;

namespace {
// Message passed by every Send(); the parked queue entry must hold exactly this text.
const String kMsg = "卡号：A1 密码：P1";
// Chat link expected for the buyer named "buyer" with the default settings;
// ChatLinkEscapesTheBuyersName shows how another name is escaped into it.
const String kLink =
    "http://www.taobao.com/webww/?ver=1&&touid=cntaobaobuyer&siteid=cntaobao&status=1";
// The classic client pastes the order number and a CRLF ahead of the message, while the workbench
// client pastes kMsg unchanged.
const String kClassicText = "订单：T1的发货内容：\r\n" + kMsg;

// Fixture that resets the store before and after each test, so settings and queue entries from one
// test never reach the next.
class WangwangTest : public ImDesktopTest {
 protected:
  WangwangTest() {
    ResetStoreForTests();
    // An empty tool setting selects the classic client, as ClientChoice's "Absent" case shows;
    // QianniuTest overrides it with "1".
    UseClient("");
    // Every test starts with this setting at "0".
    GetSystemConfigInstance()->Set("wangwang_initiative_enable", "0");
  }
  ~WangwangTest() override { ResetStoreForTests(); }

  void UseClient(const String& tool) { GetSystemConfigInstance()->Set("wangwang_send_tool", tool); }
  // A true result means delivered or parked and false means refused or given up; the defaults
  // match the main windows the tests create.
  bool Send(const String& from = "seller", const String& orderId = "T1") {
    return Wangwang().SendToWW("buyer", from, kMsg, orderId);
  }
  // The queue entries that parked texts land in; every test expects none unless the buyer could
  // not be reached.
  std::vector<MsgQueueNode> RetryEntries() { return GetMsgQueueInstance().GetList(3); }
  // Checks the single parked entry field by field: the plain message without the classic prefix,
  // no alipay id, no errors yet, and a create time equal to the simulated clock's Unix seconds
  // when it was parked.
  void ExpectOneRetryEntry(int64_t queuedAt) {
    std::vector<MsgQueueNode> entries = RetryEntries();
    ASSERT_EQ(entries.size(), 1u);
    const MsgQueueNode& entry = entries[0];
    EXPECT_EQ(entry.To, "buyer");
    EXPECT_EQ(entry.From, "seller");
    EXPECT_EQ(entry.Msg, kMsg) << "parked without the order prefix";
    EXPECT_EQ(entry.OrderId, "T1");
    EXPECT_EQ(entry.AlipayId, "");
    EXPECT_EQ(entry.ErrorTimes, 0);
    EXPECT_EQ(entry.CreateTime.ToInt64(), queuedAt);
  }
  int64_t Now() { return clock.UnixSeconds(); }
  // The browser makes `make` happen on the desktop at the first link only.
  void OnFirstLink(std::function<void()> make) {
    // Returning true reports the browser window as made; a false return costs the agent a whole
    // attempt, as the BrowserWindowThatCannotBeMade test shows.
    browser.onOpen = [this, make](const String&) {
      // Later attempts reopen the link without remaking anything, so each test sees how the agent
      // copes when the desktop stays as the first link left it.
      if (browser.urls.size() == 1) make();
      return true;
    };
  }

  TempDir dir{true};
};

// ---- Classic client ----

TEST_F(WangwangTest, ClassicWithoutClientWindowShowsItsBoxAndFails) {
  // With no classic main window, the agent shows its box at once and never opens the link, writes
  // to a chat, parks the text or waits.
  EXPECT_FALSE(Send());
  EXPECT_THAT(boxes.Texts(),
              ElementsAre(Box{"提示", "您当前使用的旺旺发货模式，请确定您使用的是旺旺卖家版！"}));
  EXPECT_THAT(browser.urls, IsEmpty());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_EQ(Spent(), seconds(0));
}

TEST_F(WangwangTest, ClassicWithEmptySenderMatchesNoClient) {
  desktop.AddClassicMain("seller");
  // An empty sender does not match the main window made for "seller", so the missing-client box
  // appears.
  EXPECT_FALSE(Send(""));
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(WangwangTest, ClassicChatOnTheThirdProbeGetsTheTextOnce) {
  desktop.AddClassicMain("seller");
  WindowHandle chat = 0;
  OnFirstLink([&] {
    chat = desktop.AddClassicChat("buyer", "seller");
    // Hidden from the first two lookups, the chat is found only by the third probe after the link.
    desktop.HideFromLookups(chat, 2);
  });
  EXPECT_TRUE(Send());
  EXPECT_THAT(desktop.Transcript(), ElementsAre(ChatLine{"buyer - seller", "buyer", kClassicText}));
  EXPECT_THAT(browser.urls, ElementsAre(kLink));
  EXPECT_THAT(boxes.Texts(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_FALSE(desktop.IsOpen(chat)) << "the chat is closed after the paste";
  // Two empty probes of 3 s, 1 s after the text, 1 s before closing.
  EXPECT_EQ(Spent(), seconds(8));
}

TEST_F(WangwangTest, ClassicChatIsMinimisedBeforeThePaste) {
  desktop.AddClassicMain("seller");
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  // The chat ignores the close request, so it is still there to be checked for minimising.
  desktop.IgnoreClose(chat);
  EXPECT_TRUE(Send());
  EXPECT_TRUE(desktop.IsMinimised(chat));
}

TEST_F(WangwangTest, ClassicTestMessageWithoutOrderHasAnEmptyNumberInItsPrefix) {
  desktop.AddClassicMain("seller");
  desktop.AddClassicChat("buyer", "seller");
  // An empty order id still gets the prefix, with nothing between its two parts.
  EXPECT_TRUE(Send("seller", ""));
  EXPECT_THAT(desktop.Transcript(),
              ElementsAre(ChatLine{"buyer - seller", "buyer", "订单：的发货内容：\r\n" + kMsg}));
}

TEST_F(WangwangTest, ClassicEditionsAreLookedUpNewestFirst) {
  // Only the 2012 edition title exists, so the first lookup, for the 2013 title, returns handle 0
  // and the second one finds the window.
  desktop.AddClassicMain("seller", "2012");
  desktop.AddClassicChat("buyer", "seller");
  EXPECT_TRUE(Send());
  std::vector<String> calls = desktop.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "FindWindowEx(\"StandardFrame\", \"seller-阿里旺旺2013卖家版\") = 0");
  EXPECT_THAT(calls[1], testing::StartsWith(
                            "FindWindowEx(\"StandardFrame\", \"seller-阿里旺旺2012卖家版\") = "));
  EXPECT_EQ(desktop.Transcript().size(), 1u);
}

TEST_F(WangwangTest, ClassicInWorkbenchModeIsRefused) {
  desktop.AddClassicMain("seller");
  // A workbench window that appears in answer to the link makes the classic agent refuse with a
  // box, before any paste or wait.
  OnFirstLink([&] { desktop.AddClassicWorkbench("seller"); });
  EXPECT_FALSE(Send());
  EXPECT_THAT(boxes.Texts(),
              ElementsAre(Box{"提示", "现在您的旺旺是使用的工作台模式。请关闭工作台模式！"}));
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_EQ(Spent(), seconds(0));
}

TEST_F(WangwangTest, ClassicUnreachableBuyerIsParkedForRetry) {
  desktop.AddClassicMain("seller");
  WindowHandle dialog = 0;
  // A message dialog answering the link means the buyer cannot be reached: the dialog is closed
  // and the text parked, and Send still returns true.
  OnFirstLink([&] { dialog = desktop.AddMessageDialog(); });
  int64_t queuedAt = Now();
  EXPECT_TRUE(Send());
  ExpectOneRetryEntry(queuedAt);
  EXPECT_FALSE(desktop.IsOpen(dialog));
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(boxes.Texts(), IsEmpty());
  EXPECT_EQ(Spent(), seconds(0));
}

TEST_F(WangwangTest, ClassicClosesAnEarlierMessageDialogBeforeTheLink) {
  desktop.AddClassicMain("seller");
  // A dialog already open before the link must be closed first, or it would be taken as the answer
  // and the text parked instead of pasted.
  WindowHandle stale = desktop.AddMessageDialog();
  OnFirstLink([&] { desktop.AddClassicChat("buyer", "seller"); });
  EXPECT_TRUE(Send());
  EXPECT_FALSE(desktop.IsOpen(stale));
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_EQ(desktop.Transcript().size(), 1u);
}

TEST_F(WangwangTest, ClassicAddFriendDialogSendsTheRequestAndParks) {
  desktop.AddClassicMain("seller");
  WindowHandle dialog = 0;
  // The add-friend dialog gets the fixed request text, then the message is parked just as for an
  // unreachable buyer.
  OnFirstLink([&] { dialog = desktop.AddFriendDialog(); });
  int64_t queuedAt = Now();
  EXPECT_TRUE(Send());
  EXPECT_THAT(desktop.FriendRequests(), ElementsAre("请联系我获取发货信息"));
  ExpectOneRetryEntry(queuedAt);
  EXPECT_FALSE(desktop.IsOpen(dialog));
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_EQ(Spent(), seconds(0));
}

TEST_F(WangwangTest, ClassicAddFriendButtonThatKeepsAnsweringIsTriedFiveTimesThenClosed) {
  desktop.AddClassicMain("seller");
  WindowHandle dialog = desktop.AddWindow(0, "#32770", "添加好友");
  WindowHandle button = desktop.AddWindow(dialog, "StandardButton", "确  定");
  // The button keeps answering after each click, so only the agent's own bound stops the clicking.
  desktop.SetButtonAnswers(button, 0, 1);
  int clicks = 0;
  desktop.OnClick(button, [&] { ++clicks; });
  EXPECT_TRUE(Send());
  // Five clicks, and five seconds of simulated waiting in all.
  EXPECT_EQ(clicks, 5);
  std::vector<String> calls = desktop.CallsTo(dialog);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const String& call) { return call.starts_with("EnumChildWindows"); }),
            2)
      << "walked a second time for the missing text box";
  EXPECT_FALSE(desktop.IsOpen(dialog));
  EXPECT_EQ(RetryEntries().size(), 1u);
  EXPECT_EQ(Spent(), seconds(5));
}

TEST_F(WangwangTest, ClassicAccountChooserSelectsTheSellerAndProbesOn) {
  desktop.AddClassicMain("seller");
  String chosen;
  OnFirstLink([&] {
    // The chooser lists two accounts; the agent must pick the entry for the sender, and the chat
    // appears only once that choice is made.
    desktop.AddAccountChooser({"other[淘宝网]", "seller[淘宝网]"}, [&](const String& entry) {
      chosen = entry;
      desktop.AddClassicChat("buyer", "seller");
    });
  });
  EXPECT_TRUE(Send());
  EXPECT_EQ(chosen, "seller[淘宝网]");
  EXPECT_THAT(desktop.Transcript(), ElementsAre(ChatLine{"buyer - seller", "buyer", kClassicText}));
  EXPECT_THAT(RetryEntries(), IsEmpty());
  // The next probe follows at once; only the paste waits.
  EXPECT_EQ(Spent(), seconds(2));
}

TEST_F(WangwangTest, ClassicAccountChooserWithoutTheSellerIsNotConfirmedAndRoundsAreBounded) {
  desktop.AddClassicMain("seller");
  // The chooser offers only another account, so the agent must neither pick nor confirm it.
  WindowHandle chooser = desktop.AddAccountChooser({"other[淘宝网]"});
  bool confirmed = false;
  desktop.OnClick(desktop.FindChild(chooser, "Button"), [&] { confirmed = true; });
  EXPECT_FALSE(Send());
  EXPECT_FALSE(confirmed) << "another account must not be logged in";
  EXPECT_EQ(browser.urls.size(), 10u);
  // Per attempt: 3 rounds of 9 s of selection tries, then 9 empty probes of 3 s.
  EXPECT_EQ(Spent(), seconds(10 * (3 * 9 + 9 * 3)));
}

TEST_F(WangwangTest, ClassicChooserButtonThatKeepsAnsweringIsPressedABoundedNumberOfTimes) {
  desktop.AddClassicMain("seller");
  WindowHandle chooser = desktop.AddAccountChooser(
      {"seller[淘宝网]"}, [&](const String&) { desktop.AddClassicChat("buyer", "seller"); });
  // The chooser's button keeps answering presses, so the agent must stop pressing after a bounded
  // count.
  desktop.SetButtonAnswers(desktop.FindChild(chooser, "Button"), 1, 1);
  EXPECT_TRUE(Send());
  EXPECT_EQ(desktop.Transcript().size(), 1u);
  // 10 presses a second apart, one release and its second, then the paste.
  EXPECT_EQ(Spent(), seconds(10 + 1 + 2));
}

TEST_F(WangwangTest, ClassicSpecifiedUserDialogIsClosedAndTheProbeGoesOn) {
  desktop.AddClassicMain("seller");
  WindowHandle dialog = 0;
  OnFirstLink([&] {
    dialog = desktop.AddSpecifiedUserDialog();
    WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
    // Hiding the chat from one lookup makes the agent probe again after closing the dialog.
    desktop.HideFromLookups(chat, 1);
  });
  EXPECT_TRUE(Send());
  EXPECT_FALSE(desktop.IsOpen(dialog));
  EXPECT_EQ(desktop.Transcript().size(), 1u);
  // 1 s after closing the dialog, 3 s to the next probe, 2 s of paste.
  EXPECT_EQ(Spent(), seconds(6));
}

TEST_F(WangwangTest, ClassicChatThatNeverComesUpFailsAfterTenAttemptsOfTenProbes) {
  desktop.AddClassicMain("seller");
  // No chat ever appears: each of the ten links is followed by ten empty probes, and the agent
  // gives up without a box or a parked entry.
  EXPECT_FALSE(Send());
  EXPECT_EQ(browser.urls.size(), 10u);
  EXPECT_THAT(boxes.Texts(), IsEmpty());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
  // 10 attempts × 10 probes × 3 s = 300 seconds.
  EXPECT_EQ(Spent(), seconds(300));
}

TEST_F(WangwangTest, ClassicBrowserWindowThatCannotBeMadeCostsAnAttemptAndThreeSeconds) {
  desktop.AddClassicMain("seller");
  // The browser never manages to open the link, so each attempt ends at once.
  browser.onOpen = [](const String&) { return false; };
  EXPECT_FALSE(Send());
  EXPECT_EQ(browser.urls.size(), 10u);
  // 10 attempts × 3 s = 30 seconds.
  EXPECT_EQ(Spent(), seconds(30));
}

TEST_F(WangwangTest, ClassicChatThatRefusesTheTextIsNotCountedAsDelivered) {
  desktop.AddClassicMain("seller");
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  // The chat input refuses the text, so nothing is delivered and nothing is parked.
  desktop.Refuse(desktop.FindChild(chat, "RichEditComponent"), -1);
  EXPECT_FALSE(Send());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
}

TEST_F(WangwangTest, ChatLinkEscapesTheBuyersName) {
  desktop.AddClassicMain("seller");
  desktop.AddClassicChat("买家 1", "seller");
  // A buyer name with non-ASCII characters and a space must be escaped before it goes into the
  // link.
  EXPECT_TRUE(Wangwang().SendToWW("买家 1", "seller", kMsg, "T1"));
  // The name appears percent-encoded as UTF-8 bytes, with the space turned into '+'.
  EXPECT_THAT(browser.urls, ElementsAre("http://www.taobao.com/webww/?ver=1&&touid=cntaobao"
                                        "%E4%B9%B0%E5%AE%B6+1&siteid=cntaobao&status=1"));
}

// ---- Choice of client ----

struct ToolCase {
  // Suffix of the generated test name.
  const char* name;
  // Value stored in wangwang_send_tool.
  const char* setting;
  // Whether the workbench client is expected, shown by its box text naming that client.
  bool workbench;
};

class ClientChoice : public WangwangTest, public testing::WithParamInterface<ToolCase> {};

// With no main window for either client, the one box shown reveals which client the setting chose.
TEST_P(ClientChoice, TheSettingChoosesTheClient) {
  UseClient(GetParam().setting);
  EXPECT_FALSE(Send());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].second.find("千牛") != String::npos, GetParam().workbench);
}

// Only "1" selects the workbench client; an empty value, "0", a non-number and "2" all fall back
// to the classic one.
INSTANTIATE_TEST_SUITE_P(Settings, ClientChoice,
                         testing::Values(ToolCase{"Absent", "", false},
                                         ToolCase{"Zero", "0", false},
                                         ToolCase{"NotANumber", "qianniu", false},
                                         ToolCase{"Two", "2", false}, ToolCase{"One", "1", true}),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                           return info.param.name;
                         });

// ---- Workbench client ----

class QianniuTest : public WangwangTest {
 protected:
  // Selects the workbench client for every test of this fixture.
  QianniuTest() { UseClient("1"); }
  // The link brings up the workbench; a search for the buyer runs onSearch.
  void WorkbenchOnLink(SendKey key = SendKey::Enter,
                       std::function<void(const String&)> onSearch = {}) {
    // A workbench is made only when none exists yet or the agent closed the previous one, so an
    // open workbench is reused across attempts.
    browser.onOpen = [this, key, onSearch](const String&) {
      if (workbench == 0 || !desktop.IsOpen(workbench)) {
        workbench = desktop.AddQianniuWorkbench("seller", key, onSearch);
      }
      return true;
    };
  }
  WindowHandle workbench = 0;
};

TEST_F(QianniuTest, WithoutClientWindowShowsItsBoxNamingTheAccount) {
  EXPECT_FALSE(Send());
  // The workbench client's missing-window box names the sender account.
  EXPECT_THAT(boxes.Texts(), ElementsAre(Box{"提示",
                                             "现在您使用的是千牛发货模式，请确认您正在使用千牛！\n"
                                             "请确定您已经启动帐号：seller"}));
  EXPECT_THAT(browser.urls, IsEmpty());
  EXPECT_EQ(Spent(), seconds(0));
}

TEST_F(QianniuTest, SearchesTheBuyerAndPastesTheTextUnchanged) {
  desktop.AddQianniuMain("seller");
  WorkbenchOnLink();
  EXPECT_TRUE(Send());
  // The chat line names the workbench title and the buyer found by the search, and holds kMsg
  // without the classic prefix.
  EXPECT_THAT(desktop.Transcript(), ElementsAre(ChatLine{"seller - 客服工作台", "buyer", kMsg}));
  EXPECT_THAT(browser.urls, ElementsAre(kLink));
  EXPECT_FALSE(desktop.IsOpen(workbench));
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_THAT(boxes.Texts(), IsEmpty());
  // 3 s after the link, 1 s after the name, 1 s after the search, 1 s after the text, 1 s.
  EXPECT_EQ(Spent(), seconds(7));
}

TEST_F(QianniuTest, QWidgetMainWindowAndAnOpenWorkbenchAreHandled) {
  // The main window here has the QWidget class, and a workbench already open before the link must
  // be closed.
  desktop.AddQianniuMain("seller", "QWidget");
  WindowHandle earlier = desktop.AddQianniuWorkbench("seller");
  WorkbenchOnLink();
  EXPECT_TRUE(Send());
  EXPECT_FALSE(desktop.IsOpen(earlier));
  EXPECT_THAT(desktop.Transcript(), ElementsAre(ChatLine{"seller - 客服工作台", "buyer", kMsg}));
  // One second more than the plain workbench case above.
  EXPECT_EQ(Spent(), seconds(8));
}

TEST_F(QianniuTest, SpecifiedUserDialogIsConfirmedThenTheTextPasted) {
  desktop.AddQianniuMain("seller");
  bool confirmed = false;
  WorkbenchOnLink(SendKey::Enter, [&](const String&) {
    // The search brings up the specified-user dialog, and the agent must confirm it before
    // pasting.
    desktop.AddSpecifiedUserDialog([&] { confirmed = true; });
  });
  EXPECT_TRUE(Send());
  EXPECT_TRUE(confirmed);
  EXPECT_THAT(desktop.Transcript(), ElementsAre(ChatLine{"seller - 客服工作台", "buyer", kMsg}));
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_EQ(Spent(), seconds(8));
}

TEST_F(QianniuTest, SpecifiedUserDialogFollowedByMessageDialogParksTheText) {
  desktop.AddQianniuMain("seller");
  WindowHandle message = 0;
  WorkbenchOnLink(SendKey::Enter, [&](const String&) {
    // Confirming the specified-user dialog brings up a message dialog, which means the buyer
    // cannot be reached.
    desktop.AddSpecifiedUserDialog([&] { message = desktop.AddMessageDialog(); });
  });
  // 3 + 1 + 1 + 1 = 6 seconds pass before the entry is parked.
  int64_t queuedAt = Now() + 6;  // parked after the link, name, search and button waits
  EXPECT_TRUE(Send());
  ExpectOneRetryEntry(queuedAt);
  EXPECT_FALSE(desktop.IsOpen(message));
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  // After parking, the workbench is not closed.
  EXPECT_TRUE(desktop.IsOpen(workbench)) << "the workbench is left as it is";
  EXPECT_EQ(Spent(), seconds(6));
}

TEST_F(QianniuTest, NeverPastesIntoAnotherBuyersChatWhenTheSearchFails) {
  desktop.AddQianniuMain("seller");
  browser.onOpen = [this](const String&) {
    if (workbench == 0) {
      workbench = desktop.AddQianniuWorkbench("seller");
      WindowHandle input = desktop.FindChild(workbench, "RichEditComponent");
      // The workbench's chat is already set to another buyer, and the search box refuses every
      // name.
      desktop.SetChat(input, "other", SendKey::Enter);
      // Without a successful search, pasting would send the text to the wrong buyer, so every
      // attempt must fail.
      desktop.Refuse(desktop.FindChild(workbench, "EditComponent"), -1);
    }
    return true;
  };
  EXPECT_FALSE(Send());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_EQ(browser.urls.size(), 10u);
  // Per attempt: 3 s after the link, 10 refused names of 1 s, 1 s after the search.
  EXPECT_EQ(Spent(), seconds(10 * 14));
}

TEST_F(QianniuTest, DialogsLeftOverAreClosedBeforeTheSearchEvenWhenOneStays) {
  desktop.AddQianniuMain("seller");
  WindowHandle stubborn = 0;
  WindowHandle specified = 0;
  browser.onOpen = [&](const String&) {
    workbench = desktop.AddQianniuWorkbench("seller");
    stubborn = desktop.AddMessageDialog();
    // This message dialog ignores close requests, so it is still open after the search.
    desktop.IgnoreClose(stubborn);
    // The specified-user dialog left over from the link must be closed before the search.
    specified = desktop.AddSpecifiedUserDialog();
    return true;
  };
  // The dialog that would not close is not taken as the buyer being unreachable.
  EXPECT_TRUE(Send()) << "a message dialog that stays after the search does not park";
  EXPECT_FALSE(desktop.IsOpen(specified));
  EXPECT_EQ(desktop.Transcript().size(), 1u);
  EXPECT_THAT(RetryEntries(), IsEmpty());
}

TEST_F(QianniuTest, WorkbenchThatNeverComesUpFailsAfterTenAttempts) {
  desktop.AddQianniuMain("seller");
  EXPECT_FALSE(Send());
  EXPECT_EQ(browser.urls.size(), 10u);
  // 10 attempts × 6 s = 60 seconds with no workbench ever appearing.
  EXPECT_EQ(Spent(), seconds(10 * 6));
}

// ---- Send keys ----

struct SendKeyCase {
  const char* name;
  const char* tool;
  SendKey key;
};

class SendKeyRules : public WangwangTest, public testing::WithParamInterface<SendKeyCase> {};

// Whichever key the chat sends with, the text must arrive as one line, not twice or not at all.
TEST_P(SendKeyRules, TheTextReachesTheBuyerExactlyOnce) {
  const SendKeyCase& c = GetParam();
  UseClient(c.tool);
  String expected;
  // Only "1" gives the workbench client a main window and a workbench made on the link; other
  // tools get a classic chat set to the same key.
  if (String(c.tool) == "1") {
    desktop.AddQianniuMain("seller");
    browser.onOpen = [&](const String&) {
      desktop.AddQianniuWorkbench("seller", c.key);
      return true;
    };
    expected = kMsg;
  } else {
    desktop.AddClassicMain("seller");
    desktop.AddClassicChat("buyer", "seller", c.key);
    expected = kClassicText;
  }
  EXPECT_TRUE(Send());
  std::vector<ChatLine> transcript = desktop.Transcript();
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0].Buyer, "buyer");
  EXPECT_EQ(transcript[0].Text, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, SendKeyRules,
    testing::Values(SendKeyCase{"ClassicEnter", "0", SendKey::Enter},
                    SendKeyCase{"ClassicCtrlEnter", "0", SendKey::CtrlEnter},
                    SendKeyCase{"WorkbenchEnter", "1", SendKey::Enter},
                    SendKeyCase{"WorkbenchCtrlEnter", "1", SendKey::CtrlEnter}),
    [](const testing::TestParamInfo<SendKeyCase>& info) { return info.param.name; });

TEST_F(WangwangTest, ALongTextReachesTheBuyerInPiecesInOrder) {
  desktop.AddClassicMain("seller");
  desktop.AddClassicChat("buyer", "seller", SendKey::CtrlEnter);
  String msg;
  // 150 characters plus the 13-character prefix make a text the chat receives as two lines.
  for (int i = 0; i < 150; ++i) msg += "密";
  EXPECT_TRUE(Wangwang().SendToWW("buyer", "seller", msg, "T1"));
  String joined;
  for (const ChatLine& line : desktop.Transcript()) joined += line.Text;
  // Joined in transcript order, the lines must rebuild the prefixed text exactly.
  EXPECT_EQ(joined, "订单：T1的发货内容：\r\n" + msg);
  EXPECT_EQ(desktop.Transcript().size(), 2u);
}
}  // namespace

namespace {
// ---- A text cut short, a search that finds nobody, a hung window ----

String LongText() {
  // The same 150-character text as the long-text test above.
  String msg;
  for (int i = 0; i < 150; ++i) msg += "密";
  return msg;
}

TEST_F(WangwangTest, ATextCutShortIsCountedDeliveredAndNeverSentAgainFromItsStart) {
  desktop.AddClassicMain("seller");
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  // The chat input takes the first piece and refuses the second.
  desktop.Refuse(desktop.FindChild(chat, "RichEditComponent"), -1, 1);
  String msg = LongText();
  testing::internal::CaptureStderr();
  bool sent = Wangwang().SendToWW("buyer", "seller", msg, "T1");
  std::string log = testing::internal::GetCapturedStderr();
  // Because part of the text already reached the buyer, returning false would make a later send
  // repeat the first piece.
  EXPECT_TRUE(sent) << "a false result would send the first piece a second time";
  std::vector<ChatLine> transcript = desktop.Transcript();
  ASSERT_EQ(transcript.size(), 1u);
  // The single line is a leading part of the full prefixed text.
  EXPECT_TRUE(("订单：T1的发货内容：\r\n" + msg).starts_with(transcript[0].Text));
  EXPECT_THAT(log, testing::HasSubstr("ERROR IM text cut short: the chat refused piece 2 of 2"));
  // The error names the piece count, and the log never contains characters of the message.
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("密"))) << "the text is not logged";
}

TEST_F(QianniuTest, ASearchThatFindsNobodyNeverPastesIntoTheChatLeftOpen) {
  desktop.AddQianniuMain("seller");
  browser.onOpen = [this](const String&) {
    if (workbench == 0) {
      workbench = desktop.AddQianniuWorkbench("seller");
      desktop.SetChat(desktop.FindChild(workbench, "RichEditComponent"), "other", SendKey::Enter);
      // The search finds nobody while the workbench's chat still belongs to another buyer.
      desktop.SearchFindsNobody(workbench);
    }
    return true;
  };
  EXPECT_FALSE(Send());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
  EXPECT_EQ(browser.urls.size(), 10u);
  // Every attempt fails with nothing pasted or parked, and the workbench stays open throughout.
  EXPECT_TRUE(desktop.IsOpen(workbench)) << "the workbench is left as it is";
}

TEST_F(WangwangTest, AHungChatIsNotCountedAsDelivered) {
  desktop.AddClassicMain("seller");
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  // A hung chat input never confirms the paste, so the send is not counted as delivered and is not
  // parked.
  desktop.Hang(desktop.FindChild(chat, "RichEditComponent"));
  EXPECT_FALSE(Send());
  EXPECT_THAT(desktop.Transcript(), IsEmpty());
  EXPECT_THAT(RetryEntries(), IsEmpty());
}

// ---- Competing windows of one probe ----

enum class Outcome { Pasted, Parked, Refused };

// One probe where several windows answer the same link.
struct PrecedenceCase {
  const char* name;
  const char* tool;
  // Makes the windows that answer the chat link.
  void (*onLink)(SimulatedDesktop&);
  Outcome outcome;
  // Lets gtest print a case by its name.
  friend std::ostream& operator<<(std::ostream& out, const PrecedenceCase& c) {
    return out << c.name;
  }
};

class ProbePrecedence : public WangwangTest, public testing::WithParamInterface<PrecedenceCase> {};

// Each outcome sets every check: Pasted gives a true result and one chat line; Parked a true
// result, one queue entry and one friend request; Refused a false result and one box.
TEST_P(ProbePrecedence, TheAgentServesTheWindowThatComesFirst) {
  const PrecedenceCase& c = GetParam();
  UseClient(c.tool);
  bool workbenchClient = String(c.tool) == "1";
  if (workbenchClient) {
    desktop.AddQianniuMain("seller");
  } else {
    desktop.AddClassicMain("seller");
  }
  // Windows are made only on the first link, so later attempts see the desktop as the first probe
  // left it.
  OnFirstLink([&] { c.onLink(desktop); });
  bool sent = Send();
  EXPECT_EQ(sent, c.outcome != Outcome::Refused);
  EXPECT_EQ(desktop.Transcript().size(), c.outcome == Outcome::Pasted ? 1u : 0u);
  EXPECT_EQ(RetryEntries().size(), c.outcome == Outcome::Parked ? 1u : 0u);
  EXPECT_EQ(boxes.Shown().size(), c.outcome == Outcome::Refused ? 1u : 0u);
  EXPECT_EQ(desktop.FriendRequests().size(), c.outcome == Outcome::Parked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ProbePrecedence,
    testing::Values(
        // The buyer's own chat is there: it gets the text.
        PrecedenceCase{"ChatBeforeMessageDialog", "0",
                       [](SimulatedDesktop& d) {
                         // The message dialog comes before the chat, yet the chat still gets the
                         // text.
                         d.AddMessageDialog();
                         d.AddClassicChat("buyer", "seller");
                       },
                       Outcome::Pasted},
        // The dialog is closed, then the workbench mode refuses the delivery.
        PrecedenceCase{"SpecifiedUserThenClassicWorkbench", "0",
                       [](SimulatedDesktop& d) {
                         // The agent closes the specified-user dialog, then refuses because of the
                         // workbench mode.
                         d.AddSpecifiedUserDialog();
                         d.AddClassicWorkbench("seller");
                       },
                       Outcome::Refused},
        PrecedenceCase{"ClassicWorkbenchBeforeAddFriend", "0",
                       [](SimulatedDesktop& d) {
                         // The add-friend dialog gets no request, because the workbench mode
                         // refuses the delivery first.
                         d.AddFriendDialog();
                         d.AddClassicWorkbench("seller");
                       },
                       Outcome::Refused},
        // The workbench client: "指定用户发送" is confirmed, then the workbench pasted.
        PrecedenceCase{"SpecifiedUserWithTheWorkbench", "1",
                       [](SimulatedDesktop& d) {
                         // The specified-user dialog appears only when the workbench searches for
                         // the buyer.
                         d.AddQianniuWorkbench("seller", SendKey::Enter,
                                               [&d](const String&) { d.AddSpecifiedUserDialog(); });
                       },
                       Outcome::Pasted},
        // A buyer who is no friend: the request goes out and the text is parked, never pasted
        // into the chat the workbench had open.
        PrecedenceCase{"AddFriendBeforeTheWorkbench", "1",
                       [](SimulatedDesktop& d) {
                         // The add-friend dialog appears on the search; the workbench's chat
                         // belongs to another buyer and the search finds nobody.
                         WindowHandle workbench = d.AddQianniuWorkbench(
                             "seller", SendKey::Enter, [&d](const String&) { d.AddFriendDialog(); });
                         d.SetChat(d.FindChild(workbench, "RichEditComponent"), "other",
                                   SendKey::Enter);
                         d.SearchFindsNobody(workbench);
                       },
                       Outcome::Parked}),
    [](const testing::TestParamInfo<PrecedenceCase>& info) { return info.param.name; });
}  // namespace
