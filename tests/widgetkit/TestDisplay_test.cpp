// The display the window tests get from scripts/test.sh: the fixed screen and DPI the
// screenshots are judged at, and a tray host, without which no tray icon exists under Xvfb.
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdlib>

#include "tests/widgetkit/WindowTest.h"

namespace {
class TestDisplayTest : public WindowTest {
 protected:
  // Whether ctest handed this test one of the script's X servers.
  static bool OnScriptDisplay() { return std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY"); }
};

TEST_F(TestDisplayTest, FixedSizeAndDpi) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->logicalDotsPerInchY(), 96);
  if (!OnScriptDisplay()) GTEST_SKIP() << "not on a display of scripts/test.sh";
  EXPECT_EQ(screen->geometry().size(), QSize(1280, 1024));
}

TEST_F(TestDisplayTest, ATrayHostIsThere) {
  if (!OnScriptDisplay()) GTEST_SKIP() << "not on a display of scripts/test.sh";
  EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
}
}  // namespace
