/*
 * Tests the window visitors of IM delivery on the simulated desktop. PasteText sends a text in
 * pieces to the first chat input and presses Enter and Ctrl+Enter after the text. SearchBuyer
 * works on the Qianniu workbench, and enumeration callbacks handle the specified-user send button,
 * the account chooser and the add-friend dialog. The desktop records each call and the virtual
 * clock records the time spent, so tests compare exact call lists, transcripts and seconds. Refuse
 * makes a control turn text down for a number of tries, -1 meaning every try, which drives the
 * retry loops bounded by kSetTextTries and kSelectTries.
 */
#include "channels/WangwangVisitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/channels/ImDesktop.h"

using std::chrono::seconds;
using ChatLine = SimulatedDesktop::ChatLine;

namespace {
String Repeat(const String& unit, size_t times) {
  String text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

class VisitorTest : public ImDesktopTest {
 protected:
  WindowHandle Chat() { return desktop.AddClassicChat("buyer", "seller"); }
  WindowHandle InputOf(WindowHandle window) {
    return desktop.FindChild(window, "RichEditComponent");
  }
  // Runs a visitor over the window's children through the current window system.
  void Walk(WindowHandle window, const WindowSystem::Visitor& visit) {
    CurrentWindowSystem().EnumChildWindows(window, visit);
  }
};
}  // namespace

// ---- Paste and send ----

struct PasteCase {
  const char* name;
  String text;
  std::vector<size_t> messages;  // bytes of each message that reached the buyer
  int seconds;
};

class PasteTable : public VisitorTest, public testing::WithParamInterface<PasteCase> {};

TEST_P(PasteTable, SendsEachPieceAsItsOwnMessageWithItsWaits) {
  const PasteCase& c = GetParam();
  WindowHandle chat = Chat();
  EXPECT_TRUE(PasteText(chat, c.text));
  std::vector<size_t> sizes;
  String joined;
  for (const ChatLine& line : desktop.Transcript()) {
    EXPECT_EQ(line.Buyer, "buyer");
    sizes.push_back(line.Text.size());
    joined += line.Text;
  }
  EXPECT_EQ(sizes, c.messages);
  EXPECT_EQ(joined, c.text);
  EXPECT_EQ(Spent(), seconds(c.seconds));
  EXPECT_TRUE(desktop.IsOpen(chat)) << "pasting neither closes nor minimises";
  EXPECT_FALSE(desktop.IsMinimised(chat));
}

// A single piece gets no wait before it, so 400 bytes take only 1 s. 134 three-byte characters cut
// into 399 and 3, two pieces like 401 bytes, and take 4 s.
INSTANTIATE_TEST_SUITE_P(
    Texts, PasteTable,
    testing::Values(PasteCase{"Ascii400NoWaitBefore", Repeat("a", 400), {400}, 1},
                    // 1 s before each of the two pieces, 1 s after each WM_SETTEXT.
                    PasteCase{"Ascii401TwoMessages", Repeat("a", 401), {400, 1}, 4},
                    PasteCase{"ChineseNeverSplit", Repeat("卡", 134), {399, 3}, 4}),
    [](const testing::TestParamInfo<PasteCase>& info) { return info.param.name; });

TEST_F(VisitorTest, PressesEnterThenCtrlEnterAfterThePiece) {
  WindowHandle chat = Chat();
  WindowHandle input = InputOf(chat);
  ASSERT_TRUE(PasteText(chat, "卡密"));
  // Calls name the input by handle and class. After the text, Enter goes as a WM_KEYDOWN with
  // lParam bit 30 set, then WM_CHAR line feed 0xA, then WM_KEYUP. Ctrl (virtual key 0x11, scan
  // code 0x1D) is then pressed through keybd_event and a WM_KEYDOWN, Enter goes again, and Ctrl is
  // released with flag 0x2, key up.
  String id = "#" + std::to_string(input) + " RichEditComponent";
  std::vector<String> expected = {
      "SendMessage(" + id + ", WM_SETTEXT, 0x0, \"卡密\") = 1",
      "SendMessage(" + id + ", WM_KEYDOWN, 0xD, 0x40000000) = 0",
      "SendMessage(" + id + ", WM_CHAR, 0xA, 0x0) = 0",
      "SendMessage(" + id + ", WM_KEYUP, 0xD, 0x0) = 0",
      "MapVirtualKey(0x11, 0) = 0x1D",
      "KeybdEvent(0x11, 0x1D, 0x0)",
      "SendMessage(" + id + ", WM_KEYDOWN, 0x11, 0x0) = 0",
      "SendMessage(" + id + ", WM_KEYDOWN, 0xD, 0x40000000) = 0",
      "SendMessage(" + id + ", WM_CHAR, 0xA, 0x0) = 0",
      "SendMessage(" + id + ", WM_KEYUP, 0xD, 0x0) = 0",
      "SendMessage(" + id + ", WM_KEYUP, 0x11, 0x0) = 0",
      "KeybdEvent(0x11, 0x1D, 0x2)",
  };
  std::vector<String> calls = desktop.Calls();
  // Calls before the WM_SETTEXT are not compared; the comparison runs to the end, so nothing may
  // follow the Ctrl release.
  auto first = std::find(calls.begin(), calls.end(), expected.front());
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(std::vector<String>(first, calls.end()), expected);
}

// With two inputs in one frame, the paste serves the first and the second gets no call at all.
TEST_F(VisitorTest, OnlyTheFirstChatInputGetsTheText) {
  WindowHandle window = desktop.AddWindow(0, "StandardFrame", "buyer - seller");
  WindowHandle first = desktop.AddWindow(window, "RichEditComponent", "");
  WindowHandle second = desktop.AddWindow(window, "RichEditComponent", "");
  desktop.SetChat(first, "buyer", SimulatedDesktop::SendKey::Enter);
  desktop.SetChat(second, "buyer", SimulatedDesktop::SendKey::Enter);
  EXPECT_TRUE(PasteText(window, "text"));
  EXPECT_EQ(desktop.Transcript(), (std::vector<ChatLine>{{"buyer - seller", "buyer", "text"}}));
  EXPECT_TRUE(desktop.CallsTo(second).empty());
}

// Refused twice, then taken: one second per refused try plus the second after the accepted
// WM_SETTEXT makes 3 s.
TEST_F(VisitorTest, ARefusedTextIsSentAgainEverySecondUntilTaken) {
  WindowHandle chat = Chat();
  desktop.Refuse(InputOf(chat), 2);
  EXPECT_TRUE(PasteText(chat, "text"));
  EXPECT_EQ(desktop.Transcript(), (std::vector<ChatLine>{{"buyer - seller", "buyer", "text"}}));
  EXPECT_EQ(Spent(), seconds(3));
}

// With every try refused, the paste spends kSetTextTries one-second tries, returns false and ends
// the walk, so the later input is never touched.
TEST_F(VisitorTest, AControlThatNeverTakesTheTextIsNotServedAndEndsTheWalk) {
  WindowHandle window = desktop.AddWindow(0, "StandardFrame", "buyer - seller");
  WindowHandle stuck = desktop.AddWindow(window, "RichEditComponent", "");
  WindowHandle later = desktop.AddWindow(window, "RichEditComponent", "");
  desktop.Refuse(stuck, -1);
  EXPECT_FALSE(PasteText(window, "text"));
  EXPECT_TRUE(desktop.Transcript().empty());
  EXPECT_EQ(Spent(), seconds(kSetTextTries));
  EXPECT_TRUE(desktop.CallsTo(later).empty());
}

// A frame with only a plain edit, and the null handle 0, both fail without spending time.
TEST_F(VisitorTest, AWindowWithoutChatInputIsNotServed) {
  WindowHandle window = desktop.AddWindow(0, "StandardFrame", "buyer - seller");
  desktop.AddWindow(window, "EditComponent", "");
  EXPECT_FALSE(PasteText(window, "text"));
  EXPECT_FALSE(PasteText(0, "text"));
  EXPECT_EQ(Spent(), seconds(0));
}

// ---- Search for the buyer ----

TEST_F(VisitorTest, SearchClicksTypesTheNameAndPressesEnterTwice) {
  WindowHandle workbench = desktop.AddQianniuWorkbench("seller");
  WindowHandle box = desktop.FindChild(workbench, "EditComponent");
  EXPECT_TRUE(SearchBuyer(workbench, "buyer"));
  String id = "#" + std::to_string(box) + " EditComponent";
  // The click's lParam 0xE0023 packs y = 14 in the high word and x = 35 in the low. After the
  // name, Enter goes twice as key-downs only.
  EXPECT_EQ(desktop.CallsTo(box), (std::vector<String>{
                                      "SendMessage(" + id + ", WM_LBUTTONDOWN, 0x1, 0xE0023) = 0",
                                      "SendMessage(" + id + ", WM_LBUTTONUP, 0x1, 0xE0023) = 0",
                                      "SendMessage(" + id + ", WM_SETTEXT, 0x0, \"buyer\") = 1",
                                      "SendMessage(" + id + ", WM_KEYDOWN, 0xD, 0x40000000) = 0",
                                      "SendMessage(" + id + ", WM_KEYDOWN, 0xD, 0x40000000) = 0",
                                  }));
  EXPECT_EQ(Spent(), seconds(1));
}

TEST_F(VisitorTest, ASearchBoxThatNeverTakesTheNameGetsNoEnter) {
  WindowHandle workbench = desktop.AddQianniuWorkbench("seller");
  WindowHandle box = desktop.FindChild(workbench, "EditComponent");
  desktop.Refuse(box, -1);
  EXPECT_FALSE(SearchBuyer(workbench, "buyer"));
  for (const String& call : desktop.CallsTo(box)) EXPECT_EQ(call.find("WM_KEYDOWN"), String::npos);
  // Each try clicks down, clicks up and sets the text, and no Enter follows once every try was
  // refused.
  EXPECT_EQ(desktop.CallsTo(box).size(), 3u * kSetTextTries) << "click, click, text per try";
  EXPECT_EQ(Spent(), seconds(kSetTextTries));
}

// ---- Send button of "指定用户发送" ----

TEST_F(VisitorTest, ClicksOnlyTheButtonCaptionedSendWithOneBlank) {
  WindowHandle dialog = desktop.AddWindow(0, "#32770", "指定用户发送");
  WindowHandle noBlank = desktop.AddWindow(dialog, "StandardButton", "发送");
  WindowHandle wrongClass = desktop.AddWindow(dialog, "Button", "发 送");
  WindowHandle send = desktop.AddWindow(dialog, "StandardButton", "发 送");
  WindowHandle after = desktop.AddWindow(dialog, "StandardButton", "发 送");
  bool clicked = false;
  desktop.OnClick(send, [&] { clicked = true; });
  // Only a StandardButton captioned with one blank between the two characters is clicked. The walk
  // ends there, so an identical later button gets no call.
  Walk(dialog, enumWindowCallbackForZDFS);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(desktop.CallsTo(noBlank).empty());
  EXPECT_TRUE(desktop.CallsTo(wrongClass).empty());
  EXPECT_TRUE(desktop.CallsTo(after).empty());
}

// ---- Account chooser ----

TEST_F(VisitorTest, AccountListRecordsTheButtonAndSelectsTheSellersEntry) {
  WindowHandle chooser =
      desktop.AddAccountChooser({"other[淘宝网]", "seller[淘宝网]", "seller[淘宝网]2"});
  HandleInfo info;
  info.Txt = "seller[淘宝网]";
  // The visitor records the button and list box handles in info and selects only the entry equal
  // to Txt, not the one with a trailing 2, spending no time.
  Walk(chooser, [&](WindowHandle child) { return enumSetList(child, info); });
  EXPECT_EQ(info.Button, desktop.FindChild(chooser, "Button"));
  EXPECT_EQ(info.ListBox, desktop.FindChild(chooser, "ListBox"));
  EXPECT_EQ(desktop.SelectedEntry(info.ListBox), "seller[淘宝网]");
  EXPECT_EQ(Spent(), seconds(0));
}

TEST_F(VisitorTest, AListBeforeTheButtonEndsTheWalkWithoutButton) {
  // In this chooser the list comes before the button; the walk ends at the list, so no button
  // handle is recorded.
  WindowHandle chooser = desktop.AddAccountChooser({"seller[淘宝网]"}, {}, true);
  HandleInfo info;
  info.Txt = "seller[淘宝网]";
  Walk(chooser, [&](WindowHandle child) { return enumSetList(child, info); });
  EXPECT_EQ(info.Button, 0u);
  EXPECT_NE(info.ListBox, 0u);
}

TEST_F(VisitorTest, AMissingEntryIsTriedEverySecondThenLeavesNoList) {
  WindowHandle chooser = desktop.AddAccountChooser({"other[淘宝网]"});
  HandleInfo info;
  info.Txt = "seller[淘宝网]";
  Walk(chooser, [&](WindowHandle child) { return enumSetList(child, info); });
  EXPECT_EQ(info.ListBox, 0u);
  EXPECT_EQ(desktop.SelectedEntry(desktop.FindChild(chooser, "ListBox")), "");
  // The entry is looked for kSelectTries times with a second between tries, hence kSelectTries - 1
  // seconds; then the list box handle is reset to 0 and nothing is selected.
  EXPECT_EQ(Spent(), seconds(kSelectTries - 1));
}

TEST_F(VisitorTest, AnEntryThatComesUpLateIsSelected) {
  WindowHandle chooser = desktop.AddAccountChooser({"seller[淘宝网]"});
  // The list hides the entry for two lookups, so the third finds it after 2 s.
  desktop.Refuse(desktop.FindChild(chooser, "ListBox"), 2);
  HandleInfo info;
  info.Txt = "seller[淘宝网]";
  Walk(chooser, [&](WindowHandle child) { return enumSetList(child, info); });
  EXPECT_NE(info.ListBox, 0u);
  EXPECT_EQ(Spent(), seconds(2));
}

// ---- Add-friend dialog ----

TEST_F(VisitorTest, AddFriendControlsAreCollectedAndTheLaterButtonWins) {
  WindowHandle dialog = desktop.AddWindow(0, "#32770", "添加好友");
  WindowHandle text = desktop.AddWindow(dialog, "EditComponent", "");
  WindowHandle search = desktop.AddWindow(dialog, "SearchInput", "");
  desktop.AddWindow(dialog, "StandardButton", "确  定");
  desktop.AddWindow(dialog, "StandardButton", "确 定");
  // The button kept is the last one captioned with two blanks, so a later match replaces an
  // earlier one. The search input is brought to the foreground.
  WindowHandle later = desktop.AddWindow(dialog, "StandardButton", "确  定");
  HandleInfo info;
  Walk(dialog, [&](WindowHandle child) { return enumAddFriendWin(child, info); });
  EXPECT_EQ(info.TextInput, text);
  EXPECT_EQ(info.SearchInput, search);
  EXPECT_EQ(info.Button, later);
  EXPECT_EQ(desktop.Foreground(), search);
}
