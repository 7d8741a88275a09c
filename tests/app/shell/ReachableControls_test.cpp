// Every window, dialog and message box the program opens, opened the way it opens them: each
// enabled control is the widget found at its own centre (no label or other control lies over
// it, so a click there reaches it), on every tab page; and every dialog and box is modal on its
// owner only, as a Win32 one is, so the notification area keeps answering while it is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "app/categories/CgAddAdvWin.h"
#include "app/categories/CgBindGoodsWin.h"
#include "app/service/SvcWin.h"
#include "app/shell/MWindow.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/OrderViewWindow.h"
#include "service/ServiceState.h"
#include "tests/app/ShellWindowTest.h"
#include "tests/app/StoreWindowTest.h"
#include "widgetkit/Modal.h"

namespace {
using Covered = std::vector<std::string>;

using ReachableControlsTest = ShellWindowTest;

TEST_F(ReachableControlsTest, TheMainWindow) {
  MWindow& w = OpenWindow(3);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(CoveredControls(&w), Covered{});
}

// What one menu entry's dialog showed while it was open.
struct Opened {
  Covered covered;
  Qt::WindowModality modality = Qt::NonModal;
  QWidget* owner = nullptr;
};

Opened OpenFromTheMenu(MWindow& w, std::string_view key) {
  Opened seen;
  OnNextModal([&](QDialog* dialog) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    seen.covered = CoveredControls(dialog);
    seen.modality = dialog->windowModality();
    seen.owner = dialog->parentWidget();
  });
  w.MenuAction(String(key))->trigger();
  return seen;
}

TEST_F(ReachableControlsTest, EveryDialogOfTheMenusCoversNoControlAndIsModalOnItsOwner) {
  MWindow& w = OpenWindow(3);
  for (std::string_view key : {kMenuServiceMgr, kMenuSetting, kMenuWangwangTest, kMenuCgList,
                               kMenuCgNew, kMenuItemList, kMenuItemNew, kMenuItemImport,
                               kMenuSendBug}) {
    const Opened seen = OpenFromTheMenu(w, key);
    EXPECT_EQ(seen.covered, Covered{}) << key;
    EXPECT_EQ(seen.modality, Qt::WindowModal) << key;
    EXPECT_EQ(seen.owner, &w) << key;
  }
}

TEST_F(ReachableControlsTest, TheServiceDialogWhileRunning) {
  MWindow& w = OpenWindow(0);
  serviceRunning = true;
  sellerNick.Set("墨鹬小店");
  const Opened seen = OpenFromTheMenu(w, kMenuServiceMgr);
  serviceRunning = false;
  sellerNick.Set("");
  EXPECT_EQ(seen.covered, Covered{});
}

// The dialogs that other dialogs open, and the order view, each run as its opener runs it.
TEST_F(ReachableControlsTest, TheDialogsOpenedFromDialogsAndTheOrderView) {
  MWindow& w = OpenWindow(0);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  };
  OrderInfo order;
  order.OrderId = "201400000001";
  order.TextMsg = std::string(200, 'x');
  const std::vector<Case> cases = {
      {"card-item templates", [&] { return std::unique_ptr<QDialog>(NewCgAddAdvWin(&w, 0)); }},
      {"fixed-text template", [&] { return std::unique_ptr<QDialog>(NewCgAddAdvWin(&w, 1)); }},
      {"order view", [&] { return std::unique_ptr<QDialog>(NewOrderViewWindow(&w, order)); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog = c.make();
    Opened seen;
    OnNextModal([&](QDialog* shown) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
      seen.covered = CoveredControls(shown);
      seen.modality = shown->windowModality();
    });
    RunModal(dialog.get());
    EXPECT_EQ(seen.covered, Covered{}) << c.name;
    EXPECT_EQ(seen.modality, Qt::WindowModal) << c.name;
  }
  // The listing-binding dialog reads the marketplace when given its category: shown empty.
  std::unique_ptr<CgBindGoodsWin> binding = NewCgBindGoodsWin(&w);
  binding->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(binding.get()));
  EXPECT_EQ(CoveredControls(binding.get()), Covered{});
}

TEST_F(ReachableControlsTest, TheRealMessageBoxes) {
  MWindow& w = OpenWindow(0);
  QtMessageBoxPresenter presenter;
  Opened seen;
  WhenModalShown([&](QWidget* box) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    seen.covered = CoveredControls(box);
    seen.modality = box->windowModality();
    seen.owner = box->parentWidget();
    box->findChild<QPushButton*>("cancelButton")->click();
  });
  EXPECT_EQ(presenter.Ask(&w, "删除", "确实要【删除】所选择的项目吗？", MessageBoxButtons::OkCancel),
            MessageBoxAnswer::Cancel);
  EXPECT_EQ(seen.covered, Covered{});
  EXPECT_EQ(seen.modality, Qt::WindowModal);
  EXPECT_EQ(seen.owner, &w);
}

}  // namespace
