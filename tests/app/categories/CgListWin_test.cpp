// The category list dialog under a real display: rows newest first mapped back to their own
// records after any sort, the kind, state and stock texts, deleting with its question, adding
// and editing through the editor, and the list refreshed with the real stock counts.
#include "app/categories/CgListWin.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include <chrono>

#include "app/categories/CgAddWin.h"
#include "app/categories/CgBindGoodsWin.h"
#include "store/Item.h"
#include "tests/app/categories/CgWindowTest.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/sqldriver/RawDb.h"
#include "widgetkit/Controls.h"

namespace {

using Strings = std::vector<std::string>;

// Category list tests against the real store with a shown window.
class CgListWinTest : public CgWindowTest<StoreFixture> {
 protected:
  // Inserts one category row with bound parameters and '{}' for tpl and ext.
  static void Insert(int id, const std::string& name, int type = 1, int flg = 1, int storeNum = 0,
                     int storeTotalNum = 0) {
    Exec("INSERT INTO category (id, name, type, flg, tpl, store_num, store_total_num, ext) "
         "VALUES (?, ?, ?, ?, '{}', ?, ?, '{}')",
         {id, name, type, flg, storeNum, storeTotalNum});
  }
  // Re-reads the category table into the instance, so rows inserted directly become visible to the
  // dialog.
  static void Load() { GetCategoryInstance()->Init(); }
  // Categories 3, 10 and 7, stored in that order.
  static void ThreeCategories() {
    Insert(3, "三号");
    Insert(10, "十号");
    Insert(7, "七号");
    Load();
  }
  // Counts rows in the table itself rather than through the cache, so a test can tell a real
  // delete from a cache change.
  static int64_t Count() {
    return std::get<int64_t>(Rows("SELECT count(*) FROM category")[0][0].Get());
  }

  // Waits until the window is exposed, so geometry, menus and clicks act on a shown window.
  std::unique_ptr<CgListWin> Open() {
    auto win = NewCgListWin(nullptr);
    win->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    return win;
  }
  static Table* TableOf(CgListWin* win) { return FindControl<Table>(win, "table"); }
  // Rows are display positions, after any sort. Each whole row is added to a fresh selection.
  static void Select(Table* table, std::initializer_list<int> displayRows) {
    table->clearSelection();
    for (int row : displayRows) {
      table->selectionModel()->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
};

// The rows are stored as 3, 10 and 7 but shown by descending id.
TEST_F(CgListWinTest, NewestFirstAndEditOpensTheSelectedRecord) {
  ThreeCategories();
  auto win = Open();
  Table* table = TableOf(win.get());

  EXPECT_EQ(Column(table, 0), (Strings{"10", "7", "3"}));
  EXPECT_EQ(Column(table, 1), (Strings{"十号", "七号", "三号"}));

  // Column -1 keeps the default order, then the name and kind columns are sorted. Every shown row
  // must open the record whose name it displays, so selection must map through the sort.
  for (auto [column, order] : {std::pair{-1, Qt::DescendingOrder}, {1, Qt::AscendingOrder},
                               {2, Qt::AscendingOrder}}) {
    if (column >= 0) table->horizontalHeader()->setSortIndicator(column, order);
    for (int row = 0; row < 3; ++row) {
      const std::string shown = Column(table, 1)[row];
      Select(table, {row});
      String opened;
      // The callback runs when the editor is shown, and ran records that it did.
      auto ran = WhenShown<CgAddWin>([&](CgAddWin* editor) {
        opened = FromQString(FindControl<LineEdit>(editor, "name")->text());
        EXPECT_EQ(editor->windowTitle(), "编辑分类 -- 墨鹬自动发货助手2014");
        editor->close();
      });
      TriggerMenu(table, "查看/编辑");
      EXPECT_TRUE(*ran);
      EXPECT_EQ(opened, shown) << "column " << column << " row " << row;
    }
  }
}

// Shown by descending id as 4, 3, 2, 1: kinds 7 and 0 show the unknown text, Flg 2 shows disabled,
// and only id 1 has stock 3/10. The bound-goods column stays empty.
TEST_F(CgListWinTest, KindStateAndStockTexts) {
  Insert(1, "卡密", 1, 1, 3, 10);
  Insert(2, "固定", 2, 0, 0, 0);
  Insert(3, "未定", 0, 2, 0, 0);
  Insert(4, "怪", 7, 1, 0, 0);
  Load();
  auto win = Open();
  Table* table = TableOf(win.get());

  EXPECT_EQ(Column(table, 2), (Strings{"未知", "未知", "无卡发货", "卡密发货"}));
  EXPECT_EQ(Column(table, 3), (Strings{"0/0", "0/0", "0/0", "3/10"}));
  EXPECT_EQ(Column(table, 4), (Strings{"启用", "禁用", "禁用", "启用"}));
  EXPECT_EQ(Column(table, 5), (Strings{"", "", "", ""}));
  EXPECT_FALSE(SaveScreenshot(win.get(), "CgListWin").empty());
}

// Equal minimum and maximum sizes fix the dialog at 400×300. The table fills the area below the
// 22-pixel-high button row, from y 30 to the bottom edge.
TEST_F(CgListWinTest, LayoutAsGiven) {
  auto win = Open();
  EXPECT_EQ(win->windowTitle(), "分类管理 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(win->size(), QSize(400, 300));
  EXPECT_EQ(win->minimumSize(), QSize(400, 300));
  EXPECT_EQ(win->maximumSize(), QSize(400, 300));
  EXPECT_TRUE(win->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(TableOf(win.get())->geometry(), QRect(5, 30, 390, 270));
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "add")->geometry(), QRect(5, 5, 70, 22));
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "add")->text(), "新添分类");
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "flush")->geometry(), QRect(85, 5, 50, 22));
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "flush")->text(), "刷新");
  Table* table = TableOf(win.get());
  const Strings titles{"ID", "分类名称", "类型", "库存", "状态", "已绑定商品"};
  // The ID column is 1 pixel wide.
  const std::vector<int> widths{1, 60, 80, 80, 80, 75};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString().toStdString(),
              titles[column]);
    EXPECT_EQ(table->columnWidth(column), widths[column]) << column;
  }
  Strings entries;
  for (QAction* action : table->ContextMenu()->actions()) {
    entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  EXPECT_EQ(entries, (Strings{"查看/编辑", "绑定商品", "-", "删除"}));
}

// Display rows 0 and 2 are ids 10 and 3.
TEST_F(CgListWinTest, DeleteAsksAndOnlyOkDeletesTheSelected) {
  ThreeCategories();
  auto win = Open();
  Table* table = TableOf(win.get());
  Select(table, {0, 2});  // 10 and 3

  // Cancel must leave both the table and the list untouched.
  boxes.Answer({MessageBoxAnswer::Cancel});
  TriggerMenu(table, "删除");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Title, "删除");
  EXPECT_EQ(boxes.Shown()[0].Text, "确实要【删除】所选择的项目吗？");
  // A delete cannot be undone: Return answers Cancel.
  EXPECT_EQ(boxes.Shown()[0].Buttons, MessageBoxButtons::OkCancelDefaultCancel);
  EXPECT_EQ(boxes.Shown()[0].Owner, win.get());
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Column(table, 0), (Strings{"10", "7", "3"}));

  // With Ok the delete runs while the window is Busy, so the check waits until it ends: only 7
  // remains, in the table, the list and ListData.
  boxes.Answer({MessageBoxAnswer::Ok});
  TriggerMenu(table, "删除");
  ASSERT_TRUE(WaitUntil([&] { return !win->Busy(); }));
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Column(table, 0), (Strings{"7"}));
  EXPECT_EQ(win->ListData().size(), 1u);

  // With nothing selected the question is still asked (the third box), but Ok deletes nothing.
  table->clearSelection();
  boxes.Answer({MessageBoxAnswer::Ok});
  TriggerMenu(table, "删除");
  EXPECT_EQ(boxes.Shown().size(), 3u);
  EXPECT_EQ(Count(), 1);
}

// With no rows, neither menu entry may open a dialog or a message box. The 50 ms wait gives any
// dialog time to appear.
TEST_F(CgListWinTest, NoSelectionOrNoCategoriesOpensNothing) {
  auto win = Open();
  Table* table = TableOf(win.get());
  EXPECT_EQ(table->model()->rowCount(), 0);
  auto editor = WhenShown<CgAddWin>([](CgAddWin* dialog) { dialog->close(); });
  auto binding = WhenShown<CgBindGoodsWin>([](CgBindGoodsWin* dialog) { dialog->close(); });
  TriggerMenu(table, "查看/编辑");
  TriggerMenu(table, "绑定商品");
  QTest::qWait(50);
  EXPECT_FALSE(*editor);
  EXPECT_FALSE(*binding);
  EXPECT_TRUE(boxes.Shown().empty());
}

// Entry 1 saves kind 2. The new category gets a higher id than 3, so the refilled list shows it
// first, after exactly one completion message.
TEST_F(CgListWinTest, AddThroughTheEditorRefillsTheList) {
  Insert(3, "三号");
  Load();
  auto win = Open();
  auto ran = WhenShown<CgAddWin>([](CgAddWin* editor) {
    FindControl<LineEdit>(editor, "name")->setText("新的");
    FindControl<DropDownBox>(editor, "type")->setCurrentIndex(1);
    QTest::mouseClick(FindControl<QPushButton>(editor, "save"), Qt::LeftButton);
    editor->close();
  });
  QTest::mouseClick(FindControl<QPushButton>(win.get(), "add"), Qt::LeftButton);
  EXPECT_TRUE(*ran);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::pair<String, String>>{{"提示", "操作完成！"}}));
  EXPECT_EQ(Column(TableOf(win.get()), 1), (Strings{"新的", "三号"}));
  EXPECT_EQ(Column(TableOf(win.get()), 2), (Strings{"无卡发货", "卡密发货"}));
}

// The database locked by another program while the editor saves: the window answers at
// once, a close pressed meanwhile waits for the save's answer, and the list then shows the
// new category.
TEST_F(CgListWinTest, ASaveWaitingForALockedDatabaseHoldsNoWindowAndIsStillAnswered) {
  Insert(3, "三号");
  Load();
  auto win = Open();
  // A second connection holds an exclusive lock on the same file, so the editor's save cannot
  // finish until COMMIT.
  RawDb other(kDbFile);
  ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), 0);
  bool answered = false, busyAfterClose = false;
  auto ran = WhenShown<CgAddWin>([&](CgAddWin* editor) {
    FindControl<LineEdit>(editor, "name")->setText("新的");
    FindControl<DropDownBox>(editor, "type")->setCurrentIndex(1);
    const auto pressed = std::chrono::steady_clock::now();
    // Real input events must reach the editor while the save is blocked.
    ASSERT_TRUE(RealClick(FindControl<QPushButton>(editor, "save")));
    // Still busy right after the click shows the save has not completed on the UI thread.
    ASSERT_TRUE(editor->Busy()) << "the save runs off the UI thread";
    ASSERT_TRUE(RealKeys("Escape"));
    // Three seconds bounds the time from the press to Escape being handled; a blocked UI thread
    // would exceed it.
    answered = std::chrono::steady_clock::now() - pressed < std::chrono::seconds(3);
    // After Escape the editor must still be visible and busy, that is, the close waits for the
    // save.
    busyAfterClose = editor->isVisible() && editor->Busy();
    // Releasing the lock lets the waiting save finish, which the checks below then see.
    ASSERT_EQ(other.Exec("COMMIT"), 0);
  });
  QTest::mouseClick(FindControl<QPushButton>(win.get(), "add"), Qt::LeftButton);
  EXPECT_TRUE(*ran);
  EXPECT_TRUE(answered) << "the window took input while the save waited";
  EXPECT_TRUE(busyAfterClose) << "the close waited for the save";
  EXPECT_EQ(boxes.Texts(), (std::vector<std::pair<String, String>>{{"提示", "操作完成！"}}));
  EXPECT_EQ(Column(TableOf(win.get()), 1), (Strings{"新的", "三号"}));
}

// The row is inserted with stock 0/0, but three items are added to category 4 through the item
// instance, and the list must show 3/3.
TEST_F(CgListWinTest, AnEditedCategoryWithStockShowsItsRealCounts) {
  Insert(4, "月卡");
  Load();
  for (const char* card : {"A", "B", "C"}) {
    ItemInfo item;
    item.CgId = 4;
    item.Data1 = card;
    ASSERT_FALSE(GetItemInstance().AddOne(item));
  }
  auto win = Open();
  Table* table = TableOf(win.get());
  EXPECT_EQ(Column(table, 3), (Strings{"3/3"}));

  // Saving only a new name must not reset the counts: 3/3 stays in the table and in the stored
  // row.
  Select(table, {0});
  auto ran = WhenShown<CgAddWin>([](CgAddWin* editor) {
    FindControl<LineEdit>(editor, "name")->setText("季卡");
    QTest::mouseClick(FindControl<QPushButton>(editor, "save"), Qt::LeftButton);
    editor->close();
  });
  TriggerMenu(table, "查看/编辑");
  EXPECT_TRUE(*ran);
  EXPECT_EQ(Column(table, 1), (Strings{"季卡"}));
  EXPECT_EQ(Column(table, 3), (Strings{"3/3"}));
  const auto row = Rows("SELECT store_num, store_total_num FROM category WHERE id = 4");
  EXPECT_EQ(std::get<int64_t>(row[0][0].Get()), 3);
  EXPECT_EQ(std::get<int64_t>(row[0][1].Get()), 3);
}

}  // namespace
