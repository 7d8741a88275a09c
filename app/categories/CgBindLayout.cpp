/*
 * Computes the dialog's rectangles from the client size. At 350 by 385 the table is 340 by 335,
 * the buttons sit at y 350 with confirm at x 260, and the name column is 305 wide.
 */
#include "app/categories/CgBindLayout.h"

CgBindLayout CgBindLayoutFor(int32_t clientWidth, int32_t clientHeight) {
  const int32_t buttonY = clientHeight - 35;
  CgBindLayout layout;
  layout.Table = {5, 10, clientWidth - 10, clientHeight - 50};
  layout.NameColumnWidth = clientWidth - 45;
  layout.Refresh = {10, buttonY, 80, 30};
  layout.Confirm = {clientWidth - 90, buttonY, 80, 30};
  return layout;
}
