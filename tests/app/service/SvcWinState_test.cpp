// What the service dialog shows for each service state.
#include "app/service/SvcWinState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case pairs the running flag and nick with the expected dialog state: a stopped service
// shows "无" as the account whatever the nick, while a running one shows the nick as given, even
// when empty.
TEST(SvcWinStateTest, Table) {
  struct Case {
    bool running;
    std::string nick;
    SvcWinState shown;
  };
  const std::vector<Case> cases = {
      {true, "墨鹬小店", {"运行中...", "墨鹬小店", false, true, true}},
      {true, "", {"运行中...", "", false, true, true}},
      {false, "墨鹬小店", {"已停止", "无", true, false, false}},
      {false, "", {"已停止", "无", true, false, false}},
  };
  for (const Case& c : cases) {
    const SvcWinState shown = SvcWinStateOf(c.running, c.nick);
    // Checking the two labels before the whole state makes a failure name the label that differs;
    // the streamed flag and nick tell which case failed.
    EXPECT_EQ(shown.status, c.shown.status) << c.running << " " << c.nick;
    EXPECT_EQ(shown.account, c.shown.account) << c.running << " " << c.nick;
    EXPECT_EQ(shown, c.shown) << c.running << " " << c.nick;
  }
}

}  // namespace
