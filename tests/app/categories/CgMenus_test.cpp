// The main window's entries "分类列表" and "新添分类" open the category list and the editor for
// a new category, modal and owned by the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "app/shell/MenuDialogs.h"
#include "tests/app/ShellWindowTest.h"

namespace {

class CgMenusTest : public ShellWindowTest {
 protected:
  // Triggers the entry; gives the title of the modal dialog of that class, owned by the main
  // window, that it opened (closed again), or "" when it opened none.
  QString Opened(MWindow& w, std::string_view key, const char* type) {
    QString title;
    QTimer::singleShot(50, [&] {
      QWidget* opened = QApplication::activeModalWidget();
      if (!opened || !opened->inherits(type) || opened->parentWidget() != &w) return;
      title = opened->windowTitle();
      opened->close();
    });
    w.MenuAction(String(key))->trigger();
    return title;
  }
};

TEST_F(CgMenusTest, CategoryEntriesOpenTheirDialogs) {
  MWindow& w = OpenWindow(0);
  ASSERT_TRUE(w.MenuAction(String(kMenuCgList))->isEnabled());
  ASSERT_TRUE(w.MenuAction(String(kMenuCgNew))->isEnabled());

  EXPECT_EQ(Opened(w, kMenuCgList, "CgListWin"), "分类管理 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(Opened(w, kMenuCgNew, "CgAddWin"), "添加分类 -- 墨鹬自动发货助手2014");
}

}  // namespace
