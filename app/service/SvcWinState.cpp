#include "app/service/SvcWinState.h"

// While running, the nick is shown and stop and log-out are enabled. When stopped, only start is
// enabled.
SvcWinState SvcWinStateOf(bool running, const String& nick) {
  if (running) return {"运行中...", nick, false, true, true};
  return {"已停止", "无", true, false, false};
}
