/*
 * Catches whatever the function throws, logs its text and shows it in a warning box; only a normal
 * return gives true.
 */
#include "widgetkit/Guarded.h"

#include "basekit/Log.h"
#include "channels/MessageBox.h"

String FailureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

bool RunGuarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    const String text = FailureText(std::current_exception());
    LogLine("窗口操作失败：" + text);
    // Showing the box may throw too; escaping noexcept would terminate.
    try {
      CurrentMessageBoxes().Show("警告", text);
    } catch (...) {
      LogLine("警告框无法显示");
    }
    return false;
  }
}
