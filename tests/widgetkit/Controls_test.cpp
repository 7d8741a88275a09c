#include <QDialog>

#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Controls.h"

class ControlsTest : public WindowTest {};

TEST_F(ControlsTest, ButtonKeepsItsSize) {
  QDialog dialog;
  Button* button = NewButton(&dialog, "保存", 80, 22, 10, 20);
  EXPECT_EQ(button->minimumSize(), QSize(80, 22));
  EXPECT_EQ(button->maximumSize(), QSize(80, 22));
}
