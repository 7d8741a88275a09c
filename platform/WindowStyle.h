// The Win32 window-style values that the windows pass (kept as the numbers the windows were
// written with) and what they mean for a window's frame, free of any window system; the
// widget layer maps the frame onto Qt window flags (widgetkit/WindowToolkit.h).
#pragma once

#include <cstdint>

// Window style bits.
inline constexpr uint32_t kStylePopup = 0x80000000;
inline constexpr uint32_t kStyleCaption = 0x00C00000;  // border and dialog frame
inline constexpr uint32_t kStyleBorder = 0x00800000;
inline constexpr uint32_t kStyleDialogFrame = 0x00400000;
inline constexpr uint32_t kStyleSystemMenu = 0x00080000;
inline constexpr uint32_t kStyleSizingFrame = 0x00040000;
inline constexpr uint32_t kStyleMinimizeBox = 0x00020000;
inline constexpr uint32_t kStyleMaximizeBox = 0x00010000;
// Caption, system menu, sizing frame, minimise and maximise boxes.
inline constexpr uint32_t kStyleOverlappedWindow = 0x00CF0000;
// A dialog as the toolkit makes it: caption, system menu and sizing frame.
inline constexpr uint32_t kStyleDialog = 0x00CC0000;

// Extended window style bits.
inline constexpr uint32_t kExStyleDialogModalFrame = 0x00000001;
inline constexpr uint32_t kExStyleToolWindow = 0x00000080;
inline constexpr uint32_t kExStyleControlParent = 0x00010000;

// What a style pair asks of the window's frame.
struct WindowFrame {
  bool Caption = false;      // a title bar
  bool SystemMenu = false;   // the close box and the window menu
  bool MinimizeBox = false;
  bool MaximizeBox = false;
  bool Resizable = false;    // a sizing frame; without it the window keeps its size
  bool ToolWindow = false;   // a small dialog kept off the task bar
  bool Frameless = false;    // a pop-up without caption: no frame from the window manager
  bool ThinBorder = false;   // a frameless window that draws a one-pixel border itself
  bool operator==(const WindowFrame&) const = default;
};

WindowFrame DescribeWindowStyle(uint32_t style, uint32_t exStyle);
