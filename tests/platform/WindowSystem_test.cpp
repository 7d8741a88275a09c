/*
 * Checks the window-system seam and the simulated desktop behind it. When nothing has been
 * installed, the current window system answers every lookup, enumeration and message with zero or
 * an empty name. Once a SimulatedDesktop is installed through SetCurrentWindowSystem, it serves
 * class names, captions, parent-child trees, closes, refusals and send keys. DesktopInForce ties
 * an installation to a block so that a desktop cannot outlive its test. The SimulatedDesktop tests
 * pin the fake's own rules: exact caption matching, the first-created window winning, depth-first
 * enumeration, a close that cascades and lookups that can be delayed.
 */
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fakes/SimulatedDesktop.h"

namespace {
// Scoped guard that installs the given window system for its lifetime and clears it on
// destruction, so the block's desktop is gone even when an expectation inside it fails.
class DesktopInForce {
 public:
  explicit DesktopInForce(WindowSystem& windows) { SetCurrentWindowSystem(&windows); }
  ~DesktopInForce() { SetCurrentWindowSystem(nullptr); }
};
}  // namespace

// Runs with nothing installed: lookups give handle 0, enumeration visits nothing, every message
// returns 0, and names read back empty even for handle 0.
TEST(WindowSystem, ThisDesktopHasNoImClientWindows) {
  WindowSystem& windows = CurrentWindowSystem();
  EXPECT_EQ(windows.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  EXPECT_EQ(windows.FindWindow("阿里旺旺"), 0u);
  bool visited = false;
  // The callback asks to continue, so visited stays false only if it is never called at all.
  windows.EnumChildWindows(0, [&](WindowHandle) { return visited = true; });
  EXPECT_FALSE(visited);
  EXPECT_EQ(windows.SendTextMessage(0, WM_SETTEXT, 0, "text"), 0);
  EXPECT_EQ(windows.SendMessage(0, WM_LBUTTONUP, MK_LBUTTON, ClickPoint(35, 14)), 0);
  EXPECT_EQ(GetClassNameString(0), "");
  EXPECT_EQ(GetWindowTextString(0), "");
}

// 35 is 0x23 and 14 is 0x0E, so x fills the low 16 bits and y the high 16 bits, as a mouse
// message's lParam carries them.
TEST(WindowSystem, ClickPointPacksYAboveX) {
  EXPECT_EQ(ClickPoint(35, 14), 0x000E0023u);
  EXPECT_EQ(ClickPoint(5, 5), 0x00050005u);
}

TEST(WindowSystem, SimulatedDesktopServesTheNamesAndCanBeRestored) {
  SimulatedDesktop desktop;
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  {
    DesktopInForce inForce(desktop);
    EXPECT_EQ(CurrentWindowSystem().FindWindowEx("StandardFrame", "buyer - seller"), chat);
    EXPECT_EQ(GetClassNameString(chat), "StandardFrame");
    EXPECT_EQ(GetWindowTextString(chat), "buyer - seller");
  }
  // Once the guard is destroyed, the same lookup finds nothing, so the simulated desktop is no
  // longer current.
  EXPECT_EQ(CurrentWindowSystem().FindWindowEx("StandardFrame", "buyer - seller"), 0u);
}

TEST(SimulatedDesktop, LookupsMatchClassAndExactCaption) {
  SimulatedDesktop desktop;
  WindowHandle frame = desktop.AddWindow(0, "StandardFrame", "阿里旺旺");
  WindowHandle dialog = desktop.AddWindow(0, "#32770", "阿里旺旺");
  EXPECT_EQ(desktop.FindWindowEx("#32770", "阿里旺旺"), dialog);
  // Two windows share the caption, and a caption-only lookup returns the first one created; after
  // it closes, the other one is found.
  EXPECT_EQ(desktop.FindWindow("阿里旺旺"), frame);
  // A trailing space gives no match, because captions compare exactly.
  EXPECT_EQ(desktop.FindWindow("阿里旺旺 "), 0u);
  desktop.Close(frame);
  EXPECT_EQ(desktop.FindWindow("阿里旺旺"), dialog);
}

TEST(SimulatedDesktop, AHiddenWindowIsFoundOnlyAfterItsLookups) {
  SimulatedDesktop desktop;
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  // The chat stays invisible to the next two lookups and is found on the third.
  desktop.HideFromLookups(chat, 2);
  EXPECT_EQ(desktop.FindWindowEx("StandardFrame", "buyer - seller"), 0u);
  EXPECT_EQ(desktop.FindWindowEx("StandardFrame", "buyer - seller"), 0u);
  EXPECT_EQ(desktop.FindWindowEx("StandardFrame", "buyer - seller"), chat);
}

TEST(SimulatedDesktop, EnumerationIsDepthFirstInCreationOrderAndStops) {
  SimulatedDesktop desktop;
  WindowHandle top = desktop.AddWindow(0, "Top", "");
  WindowHandle a = desktop.AddWindow(top, "A", "");
  WindowHandle a1 = desktop.AddWindow(a, "A1", "");
  WindowHandle b = desktop.AddWindow(top, "B", "");
  WindowHandle b1 = desktop.AddWindow(b, "B1", "");
  std::vector<WindowHandle> seen;
  desktop.EnumChildWindows(top, [&](WindowHandle h) {
    seen.push_back(h);
    return true;
  });
  // Depth-first order: a child's descendants come before its next sibling, siblings come in
  // creation order, and top itself is not visited.
  EXPECT_EQ(seen, (std::vector<WindowHandle>{a, a1, b, b1}));
  seen.clear();
  desktop.EnumChildWindows(top, [&](WindowHandle h) {
    seen.push_back(h);
    // Returning false at a1 stops the walk before b and b1.
    return h != a1;
  });
  EXPECT_EQ(seen, (std::vector<WindowHandle>{a, a1}));
}

TEST(SimulatedDesktop, ClosingAWindowTakesItsDescendantsAndMessagesToItAnswerZero) {
  SimulatedDesktop desktop;
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  WindowHandle input = desktop.FindChild(chat, "RichEditComponent");
  ASSERT_NE(input, 0u);
  // WM_CLOSE answers 0 and removes the chat together with the input beneath it; a message to the
  // closed input then also answers 0.
  EXPECT_EQ(desktop.SendTextMessage(chat, WM_CLOSE, 0, "0"), 0);
  EXPECT_FALSE(desktop.IsOpen(chat));
  EXPECT_FALSE(desktop.IsOpen(input));
  EXPECT_EQ(desktop.SendTextMessage(input, WM_SETTEXT, 0, "text"), 0);
}

TEST(SimulatedDesktop, AWindowThatIgnoresCloseStays) {
  SimulatedDesktop desktop;
  WindowHandle dialog = desktop.AddMessageDialog();
  desktop.IgnoreClose(dialog);
  desktop.SendTextMessage(dialog, WM_CLOSE, 0, "0");
  EXPECT_TRUE(desktop.IsOpen(dialog));
}

TEST(SimulatedDesktop, ARefusingControlAnswersZeroThenTakesTheText) {
  SimulatedDesktop desktop;
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller");
  WindowHandle input = desktop.FindChild(chat, "RichEditComponent");
  // The input refuses the next single WM_SETTEXT, answering 0 and keeping its old text; the second
  // one is accepted.
  desktop.Refuse(input, 1);
  EXPECT_EQ(desktop.SendTextMessage(input, WM_SETTEXT, 0, "text"), 0);
  EXPECT_EQ(desktop.TextOf(input), "");
  EXPECT_EQ(desktop.SendTextMessage(input, WM_SETTEXT, 0, "text"), 1);
  EXPECT_EQ(desktop.TextOf(input), "text");
}

// One row per send-key mode and Ctrl state; sends says whether Enter moves the input's text into
// the transcript.
struct SendKeyCase {
  const char* name;
  SimulatedDesktop::SendKey key;
  bool ctrlHeld;
  bool sends;
};

class SimulatedChatSendKey : public testing::TestWithParam<SendKeyCase> {};

TEST_P(SimulatedChatSendKey, OnlyTheConfiguredKeySendsTheInput) {
  const SendKeyCase& c = GetParam();
  SimulatedDesktop desktop;
  WindowHandle chat = desktop.AddClassicChat("buyer", "seller", c.key);
  WindowHandle input = desktop.FindChild(chat, "RichEditComponent");
  desktop.SendTextMessage(input, WM_SETTEXT, 0, "text");
  // A Ctrl key-down with no release leaves Ctrl held for the Enter that follows.
  if (c.ctrlHeld) desktop.KeybdEvent(VK_CONTROL, 0x1D, 0);
  desktop.SendMessage(input, WM_KEYDOWN, VK_RETURN, kKeyRepeatState);
  std::vector<SimulatedDesktop::ChatLine> expected;
  if (c.sends) expected.push_back({"buyer - seller", "buyer", "text"});
  EXPECT_EQ(desktop.Transcript(), expected);
  // A send empties the input, while a key that does not send leaves the text in place.
  EXPECT_EQ(desktop.TextOf(input), c.sends ? "" : "text");
}

// Both modes are tried with and without Ctrl, and only the matching pair sends: Ctrl+Enter in
// Enter mode and plain Enter in CtrlEnter mode send nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, SimulatedChatSendKey,
    testing::Values(
        SendKeyCase{"EnterModeEnter", SimulatedDesktop::SendKey::Enter, false, true},
        SendKeyCase{"EnterModeCtrlEnter", SimulatedDesktop::SendKey::Enter, true, false},
        SendKeyCase{"CtrlModeEnter", SimulatedDesktop::SendKey::CtrlEnter, false, false},
        SendKeyCase{"CtrlModeCtrlEnter", SimulatedDesktop::SendKey::CtrlEnter, true, true}),
    [](const testing::TestParamInfo<SendKeyCase>& info) { return info.param.name; });
