#include "platform/WindowStyle.h"

WindowFrame DescribeWindowStyle(uint32_t style, uint32_t exStyle) {
  WindowFrame frame;
  frame.Caption = (style & kStyleCaption) == kStyleCaption;
  // Without a caption there is no title bar to hold the boxes.
  frame.SystemMenu = frame.Caption && (style & kStyleSystemMenu);
  frame.MinimizeBox = frame.SystemMenu && (style & kStyleMinimizeBox);
  frame.MaximizeBox = frame.SystemMenu && (style & kStyleMaximizeBox);
  frame.Resizable = style & kStyleSizingFrame;
  frame.ToolWindow = exStyle & kExStyleToolWindow;
  frame.Frameless = (style & kStylePopup) && !frame.Caption;
  frame.ThinBorder = frame.Frameless && (style & kStyleBorder);
  return frame;
}
