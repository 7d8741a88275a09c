// Where the listing-binding dialog places its table and buttons for a client area: the table
// at (5, 10) grows with the window, both buttons keep their size 35 pixels above the bottom,
// the confirm button 90 pixels from the right. Qt-free.
#pragma once

#include <cstdint>

struct CgBindRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const CgBindRect&) const = default;
};

struct CgBindLayout {
  CgBindRect Table;
  int32_t NameColumnWidth = 0;  // the second column; the check-box column stays 20 wide
  CgBindRect Refresh;
  CgBindRect Confirm;
  bool operator==(const CgBindLayout&) const = default;
};

// The smallest client area: the layout of the first showing.
inline constexpr int32_t kCgBindMinWidth = 350;
inline constexpr int32_t kCgBindMinHeight = 385;
inline constexpr int32_t kCgBindCheckColumnWidth = 20;

CgBindLayout CgBindLayoutFor(int32_t clientWidth, int32_t clientHeight);
