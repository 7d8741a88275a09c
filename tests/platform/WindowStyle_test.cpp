/*
 * Tests DescribeWindowStyle, which turns a window style and extended style into the eight flags of
 * a WindowFrame, on the styles the program's windows ask for. The cases show that menu and size
 * boxes count only with a caption, and that a dialog frame alone gives none. A caption-less pop-up
 * is frameless, with a thin border when one is asked for.
 */
#include <gtest/gtest.h>

#include "platform/WindowStyle.h"

namespace {
struct StyleCase {
  const char* name;
  uint32_t style;
  uint32_t exStyle;
  WindowFrame frame;
};

// Takes the flags in WindowFrame's member order, so each case can spell its frame out
// positionally.
WindowFrame Frame(bool caption, bool systemMenu, bool minimize, bool maximize, bool resizable,
                  bool tool, bool frameless, bool thinBorder) {
  return {caption, systemMenu, minimize, maximize, resizable, tool, frameless, thinBorder};
}

TEST(WindowStyleTest, DescribesTheFramesTheWindowsAskFor) {
  const StyleCase cases[] = {
      {"overlapped window", kStyleOverlappedWindow, kExStyleControlParent,
       Frame(true, true, true, true, true, false, false, false)},
      {"main window: caption, system menu, minimise box", 0x00CA0000, 0x00000001,
       Frame(true, true, true, false, false, false, false, false)},
      {"toolkit dialog", kStyleDialog, kExStyleDialogModalFrame,
       Frame(true, true, false, false, true, false, false, false)},
      {"management dialog: sizing frame cleared, tool window", kStyleDialog & ~kStyleSizingFrame,
       kExStyleDialogModalFrame | kExStyleToolWindow,
       Frame(true, true, false, false, false, true, false, false)},
      {"order view: caption-less pop-up with a border", 0x80800000, 0,
       Frame(false, false, false, false, false, false, true, true)},
      {"bare pop-up", kStylePopup, 0, Frame(false, false, false, false, false, false, true, false)},
      {"boxes without a caption have nowhere to go", kStyleSystemMenu | kStyleMinimizeBox, 0,
       Frame(false, false, false, false, false, false, false, false)},
      {"a dialog frame alone is no caption", kStyleDialogFrame | kStyleSystemMenu, 0,
       Frame(false, false, false, false, false, false, false, false)},
  };
  for (const StyleCase& c : cases) {
    // Labels any failure inside the loop with the name of the case that produced it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeWindowStyle(c.style, c.exStyle), c.frame);
  }
}
}  // namespace
