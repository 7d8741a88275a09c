// The main window's menu entries of the card-item, settings, IM test and bug report dialogs:
// each opens its dialog modally, owned by the window given, and returns once it is closed.
#include <gtest/gtest.h>

#include <string>

#include <QAction>

#include "app/shell/MWindow.h"
#include "app/shell/MenuDialogs.h"
#include "tests/app/ShellWindowTest.h"
#include "tests/app/StoreWindowTest.h"

namespace {

// One dialog entry: the menu key and the window title its dialog has to carry.
struct Entry {
  std::string_view key;
  QString title;
};

// Both tests walk these six entries in turn.
const Entry kEntries[] = {
      {kMenuSetting, "系统设置 -- 墨鹬自动发货助手2014"},
      {kMenuWangwangTest, "旺旺发货测试 -- 墨鹬自动发货助手2014"},
      {kMenuItemList, "卡密管理 -- 墨鹬自动发货助手2014"},
      {kMenuItemNew, "添加卡密 -- 墨鹬自动发货助手2014"},
      {kMenuItemImport, "批量导入卡密 -- 墨鹬自动发货助手2014"},
      {kMenuSendBug, "BUG或建议提交"},
};

class DialogMenuEntriesTest : public StoreWindowTest {};

// OnNextModal runs the hook when the next dialog goes modal, capturing its title and parent. open
// returns only after that dialog closes, so the values are checked afterwards.
TEST_F(DialogMenuEntriesTest, EachOpenerRunsItsDialogOwnedByTheWindowGiven) {
  owner.show();
  for (const Entry& entry : kEntries) {
    const DialogOpener open = MenuDialogOpener(entry.key);
    // An unknown key gives an empty opener, and the ASSERT then ends the test naming the key.
    ASSERT_TRUE(open) << entry.key;
    QString title;
    QWidget* parent = nullptr;
    OnNextModal([&](QDialog* dialog) {
      title = dialog->windowTitle();
      parent = dialog->parentWidget();
    });
    open(&owner);
    EXPECT_EQ(title, entry.title) << entry.key;
    EXPECT_EQ(parent, &owner) << entry.key;
  }
}

using MainWindowMenuTest = ShellWindowTest;

// The same entries reached through the main window's actions. Each has to be enabled, and its
// dialog has to be owned by the main window.
TEST_F(MainWindowMenuTest, TheMainWindowsEntriesOpenTheDialogs) {
  MWindow& w = OpenWindow(0);
  for (const Entry& entry : kEntries) {
    QAction* action = w.MenuAction(String(entry.key));
    ASSERT_NE(action, nullptr) << entry.key;
    EXPECT_TRUE(action->isEnabled()) << entry.key;
    QString title;
    QWidget* parent = nullptr;
    OnNextModal([&](QDialog* dialog) {
      title = dialog->windowTitle();
      parent = dialog->parentWidget();
    });
    action->trigger();
    EXPECT_EQ(title, entry.title) << entry.key;
    EXPECT_EQ(parent, &w) << entry.key;
  }
}

}  // namespace
