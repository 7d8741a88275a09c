// The card-item list dialog as a seller uses it: choosing a category, paging with its clamps,
// rows highest id first, editing, adding, importing and deleting from the context menu.
#include "app/items/ItemListWin.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/items/ItemAddWin.h"
#include "app/items/ItemImportWin.h"
#include "tests/app/StoreWindowTest.h"
#include "tests/sqldriver/RawDb.h"
#include "widgetkit/Controls.h"
#include "widgetkit/MendMark.h"
#include "widgetkit/Table.h"

namespace {

class ItemListWinTest : public StoreWindowTest {
 protected:
  std::unique_ptr<ItemListWin> Open() {
    auto window = NewItemListWin(&owner);
    window->show();
    return window;
  }
  static DropDownBox* Filter(ItemListWin* w) { return FindControl<DropDownBox>(w, "cglist"); }
  static Table* TableOf(ItemListWin* w) { return FindControl<Table>(w, "table"); }
  static QString PageBar(ItemListWin* w) { return FindControl<Label>(w, "pagebar")->text(); }
  // Waits until the reads and deletions asked so far have been done.
  static void Idle(ItemListWin* w) {
    EXPECT_TRUE(WaitUntil([w] { return !w->Busy(); }, std::chrono::seconds(20)));
  }
  static void Click(ItemListWin* w, const char* button) {
    QTest::mouseClick(FindControl<Button>(w, button), Qt::LeftButton);
    Idle(w);
  }
  static void Choose(ItemListWin* w, int category) {
    Filter(w)->setCurrentIndex(category);
    Idle(w);
  }
  // The ids in display order.
  static std::vector<int64_t> ShownIds(ItemListWin* w) {
    TableModel* model = TableOf(w)->Model();
    std::vector<int64_t> ids;
    for (int row = 0; row < model->Len(); ++row)
      ids.push_back(std::get<int64_t>(model->Value(row, 0).Get()));
    return ids;
  }
  static void SelectIds(ItemListWin* w, const std::vector<int32_t>& ids) {
    Table* table = TableOf(w);
    for (int32_t id : ids) {
      const auto& data = w->ListData();
      auto it = std::find_if(data.begin(), data.end(), [id](const ItemInfo& i) { return i.Id == id; });
      ASSERT_NE(it, data.end()) << id;
      const int row = table->Model()->PositionOf(static_cast<int>(it - data.begin()));
      table->selectionModel()->select(table->Model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  static void AddDelivered(int32_t cg, const char* data1, const char* data2, const char* data3,
                           const char* sendOrderId) {
    ItemInfo sent{0, cg, data1, data2, data3, sendOrderId};
    EXPECT_FALSE(GetItemInstance().AddOne(sent));
  }
  static void Menu(ItemListWin* w, const QString& text) {
    for (QAction* action : TableOf(w)->ContextMenu()->actions()) {
      if (action->text() == text) {
        action->trigger();
        Idle(w);
        return;
      }
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }
};

TEST_F(ItemListWinTest, OpensEmptyWithNoCategoryChosen) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 5);
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "卡密管理 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(w->size(), QSize(400, 300));
  EXPECT_EQ(Filter(w.get())->currentIndex(), -1);
  EXPECT_EQ(Filter(w.get())->count(), 1);
  EXPECT_EQ(w->getCgId(), 0);
  EXPECT_EQ(TableOf(w.get())->Model()->Len(), 0);
  EXPECT_EQ(PageBar(w.get()), "0 / 0");
  EXPECT_EQ(w->Page(), 0);
  EXPECT_EQ(TableOf(w.get())->geometry(), QRect(5, 35, 390, 240));
  EXPECT_EQ(FindControl<Button>(w.get(), "next")->geometry(), QRect(340, 278, 50, 22));
  EXPECT_EQ(FindControl<Button>(w.get(), "previous")->geometry(), QRect(290, 278, 50, 22));
  EXPECT_EQ(FindControl<Label>(w.get(), "pagebar")->geometry(), QRect(115, 278, 100, 22));
  EXPECT_EQ(Filter(w.get())->geometry(), QRect(300, 5, 80, 22));
  // With nothing chosen, "刷新" shows the card items of category 0: none.
  Click(w.get(), "refresh");
  EXPECT_EQ(PageBar(w.get()), "0 / 0");
}

TEST_F(ItemListWinTest, ThirtyItemsAreThreePagesAndTheThirdHoldsFour) {
  AddCategory("空");
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 30);
  auto w = Open();
  Choose(w.get(), 1);
  EXPECT_EQ(w->getCgId(), cg);
  EXPECT_EQ(PageBar(w.get()), "1 / 3");
  EXPECT_EQ(TableOf(w.get())->Model()->Len(), 13);
  EXPECT_EQ(w->Page(), 0);  // choosing a category leaves the stored page alone

  // The first "后一页" after choosing asks for page 1, the next for page 2.
  Click(w.get(), "next");
  EXPECT_EQ(PageBar(w.get()), "1 / 3");
  EXPECT_EQ(w->Page(), 1);
  Click(w.get(), "next");
  EXPECT_EQ(PageBar(w.get()), "2 / 3");
  Click(w.get(), "next");
  EXPECT_EQ(PageBar(w.get()), "3 / 3");
  EXPECT_EQ(TableOf(w.get())->Model()->Len(), 4);
  EXPECT_EQ(ShownIds(w.get()), (std::vector<int64_t>{30, 29, 28, 27}));
  // Clamped at the end ...
  Click(w.get(), "next");
  EXPECT_EQ(PageBar(w.get()), "3 / 3");
  EXPECT_EQ(w->Page(), 3);
  // ... and at the start.
  Click(w.get(), "previous");
  Click(w.get(), "previous");
  Click(w.get(), "previous");
  EXPECT_EQ(PageBar(w.get()), "1 / 3");
  EXPECT_EQ(w->Page(), 1);
  EXPECT_EQ(ShownIds(w.get()).front(), 13);
}

TEST_F(ItemListWinTest, RowsStandHighestIdFirstWithTheirCells) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 3);
  AddDelivered(cg, "<b>rich?</b>", "", "x", "已发货：订单号：123");
  auto w = Open();
  Choose(w.get(), 0);
  EXPECT_EQ(ShownIds(w.get()), (std::vector<int64_t>{4, 3, 2, 1}));
  TableModel* model = TableOf(w.get())->Model();
  EXPECT_EQ(model->Value(0, 1).Text(), "点卡");
  EXPECT_EQ(model->Value(0, 2).Text(), "<b>rich?</b>");
  EXPECT_EQ(model->Value(0, 4).Text(), "x");
  EXPECT_EQ(model->Value(0, 5).Text(), "已发货：订单号：123");
  EXPECT_EQ(model->Value(3, 3).Text(), "pw1");
  // The store's order is kept for the selection: insertion number 0 is the lowest id.
  EXPECT_EQ(w->ListData().front().Id, 1);
}

TEST_F(ItemListWinTest, SwitchingToACategoryWithFewerPagesClampsTheNextTurn) {
  const int32_t big = AddCategory("大");
  const int32_t small = AddCategory("小");
  AddItems(big, 30);
  AddItems(small, 2);
  auto w = Open();
  Choose(w.get(), 0);
  for (int i = 0; i < 3; ++i) Click(w.get(), "next");
  EXPECT_EQ(PageBar(w.get()), "3 / 3");
  Choose(w.get(), 1);
  EXPECT_EQ(PageBar(w.get()), "1 / 1");
  EXPECT_EQ(w->Page(), 3);
  Click(w.get(), "next");  // asks for page 4
  EXPECT_EQ(PageBar(w.get()), "1 / 1");
  EXPECT_EQ(w->Page(), 1);
}

TEST_F(ItemListWinTest, DeleteTakesEverySelectedRowInOneCall) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 20);
  auto w = Open();
  Choose(w.get(), 0);
  Click(w.get(), "next");
  Click(w.get(), "next");
  ASSERT_EQ(PageBar(w.get()), "2 / 2");
  SelectIds(w.get(), {20, 15, 17});
  boxes.Answer({MessageBoxAnswer::Ok});
  Menu(w.get(), "删除");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], std::make_pair(String("删除"), String("确实要【删除】所选择的项目吗？")));
  EXPECT_EQ(boxes.Shown()[0].Owner, static_cast<const void*>(w.get()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 17);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items` WHERE `id` IN (15, 17, 20)"), 0);
  EXPECT_EQ(GetCategoryInstance()->GetById(cg)->StoreTotalNum, 17);
  EXPECT_EQ(ShownIds(w.get()), (std::vector<int64_t>{19, 18, 16, 14}));
  EXPECT_EQ(w->Page(), 2);
}

TEST_F(ItemListWinTest, AFailedDeletionDeletesNoneOfTheSelectionAndSaysSo) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 5);
  Exec("CREATE TRIGGER keep BEFORE DELETE ON `items` WHEN OLD.`id` = 2 "
       "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto w = Open();
  Choose(w.get(), 0);
  SelectIds(w.get(), {5, 4, 2});
  boxes.Answer({MessageBoxAnswer::Ok});
  Menu(w.get(), "删除");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 5);
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[1].first, "警告");
  EXPECT_EQ(boxes.Texts()[1].second.rfind("删除失败！", 0), 0u) << boxes.Texts()[1].second;
}

TEST_F(ItemListWinTest, DeleteAsksEvenWithoutSelectionAndOnlyOkGoesOn) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 3);
  auto w = Open();
  Choose(w.get(), 0);
  boxes.Answer({MessageBoxAnswer::Ok});
  Menu(w.get(), "删除");  // nothing selected
  SelectIds(w.get(), {3});
  boxes.Answer({MessageBoxAnswer::Cancel});
  Menu(w.get(), "删除");
  EXPECT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `items`"), 3);
}

TEST_F(ItemListWinTest, ViewEditOpensTheEditorOnTheFirstSelectedRow) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 4);
  auto w = Open();
  Choose(w.get(), 0);
  Menu(w.get(), "查看/编辑");  // nothing selected: nothing opens
  SelectIds(w.get(), {3, 1});
  QString title, data1;
  int chosen = -2;
  OnNextModal([&](QDialog* editor) {
    // Once it has read the item, so that no read of it outlives the test.
    auto* itemEditor = qobject_cast<ItemAddWin*>(editor);
    ASSERT_NE(itemEditor, nullptr);
    EXPECT_TRUE(WaitUntil([itemEditor] { return !itemEditor->Busy(); }));
    title = editor->windowTitle();
    data1 = FindControl<QLineEdit>(editor, "data1")->text();
    chosen = FindControl<DropDownBox>(editor, "cg")->currentIndex();
    EXPECT_EQ(editor->parentWidget(), w.get());
  });
  Menu(w.get(), "查看/编辑");
  EXPECT_EQ(title, "编辑卡密 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(data1, "card3");
  EXPECT_EQ(chosen, 0);
}

TEST_F(ItemListWinTest, AddAndImportOpenTheirDialogsAndRefreshAfterwards) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 2);
  auto w = Open();
  Choose(w.get(), 0);
  int chosen = -2;
  OnNextModal([&](QDialog* editor) {
    chosen = FindControl<DropDownBox>(editor, "cg")->currentIndex();
    EXPECT_EQ(editor->windowTitle(), "添加卡密 -- 墨鹬自动发货助手2014");
    AddItems(cg, 1, "new");
  });
  Click(w.get(), "add");
  EXPECT_EQ(chosen, -1);  // whatever the filter shows
  EXPECT_EQ(ShownIds(w.get()).front(), 3);

  OnNextModal([&](QDialog* import) {
    EXPECT_EQ(import->windowTitle(), "批量导入卡密 -- 墨鹬自动发货助手2014");
    EXPECT_EQ(FindControl<DropDownBox>(import, "cg")->currentIndex(), -1);
    AddItems(cg, 1, "more");
  });
  Click(w.get(), "import");
  EXPECT_EQ(ShownIds(w.get()).front(), 4);
}

// Real X input: the seller right-clicks the row showing the id and picks "查看/编辑" with the
// keys; act runs on the editor once it is open and has read the item, then the editor closes.
void EditRowByHand(ItemListWin* w, int32_t id, std::function<void(ItemAddWin*)> act) {
  Table* table = FindControl<Table>(w, "table");
  const auto& data = w->ListData();
  auto it = std::find_if(data.begin(), data.end(), [id](const ItemInfo& i) { return i.Id == id; });
  ASSERT_NE(it, data.end()) << id;
  const int row = table->Model()->PositionOf(static_cast<int>(it - data.begin()));
  const QPoint at = table->visualRect(table->Model()->index(row, 2)).center();
  ASSERT_TRUE(RealClick(table->viewport(), 1, at));
  ASSERT_TRUE(RealClick(table->viewport(), 3, at));
  ASSERT_TRUE(WaitUntil([table] { return table->ContextMenu()->isVisible(); }));
  bool opened = false;
  WhenModalShown([&](QWidget* modal) {
    auto* editor = qobject_cast<ItemAddWin*>(modal);
    ASSERT_NE(editor, nullptr);
    opened = true;
    EXPECT_TRUE(WaitUntil([editor] { return !editor->Busy(); }));
    act(editor);
    editor->reject();
  });
  RealKeys("Down Return");
  EXPECT_TRUE(WaitUntil([&] { return opened && !QApplication::activeModalWidget(); }));
}

void TypeInto(ItemAddWin* editor, const char* key, const std::string& text) {
  auto* edit = FindControl<QLineEdit>(editor, key);
  ASSERT_TRUE(RealClick(edit));
  edit->selectAll();
  ASSERT_TRUE(RealKeys("BackSpace"));
  if (!text.empty()) std::system(("xdotool type --delay 1 '" + text + "'").c_str());
  EXPECT_TRUE(WaitUntil([edit, text] { return edit->text().toStdString() == text; })) << key;
}

void Save(ItemAddWin* editor) {
  ASSERT_TRUE(RealClick(FindControl<Button>(editor, "save")));
  EXPECT_TRUE(WaitUntil([editor] { return !editor->Busy(); }));
}

void TypeAndSave(ItemAddWin* editor, const char* key, const std::string& text) {
  TypeInto(editor, key, text);
  Save(editor);
}

// Two edits of one row from a list that was not refreshed in between: the second starts from
// the item as stored by the first, so nothing of the first is lost, and a mark cleared on
// purpose is not taken for a delivery made meanwhile.
TEST_F(ItemListWinTest, ASecondEditFromTheUnrefreshedListKeepsTheFirst) {
  struct Case {
    int32_t id;
    const char* firstKey;
    const char* firstText;
    const char* secondKey;
    const char* secondText;
    ItemInfo expected;  // its data fields and mark
  } cases[] = {
      {5,
       "data3",
       "first",
       "data2",
       "second",
       {5, 0, "card5", "second", "first", "已发货：订单号：9"}},
      {6, "sendOrderId", "", "data1", "again", {6, 0, "again", "pw6", "", ""}},
  };
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 4);
  AddDelivered(cg, "card5", "pw5", "", "已发货：订单号：9");
  AddDelivered(cg, "card6", "pw6", "", "已发货：订单号：9");
  auto w = Open();
  Choose(w.get(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    boxes.Clear();
    EditRowByHand(w.get(), c.id, [&](ItemAddWin* e) { TypeAndSave(e, c.firstKey, c.firstText); });
    EditRowByHand(w.get(), c.id, [&](ItemAddWin* e) { TypeAndSave(e, c.secondKey, c.secondText); });
    const ItemInfo stored = *GetItemInstance().GetById(c.id);
    EXPECT_EQ(stored.Data1, c.expected.Data1);
    EXPECT_EQ(stored.Data2, c.expected.Data2);
    EXPECT_EQ(stored.Data3, c.expected.Data3);
    EXPECT_EQ(stored.SendOrderId, c.expected.SendOrderId);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    for (const auto& [title, text] : boxes.Texts()) EXPECT_EQ(text, "操作完成！") << title;
  }
}

// The database locked by another program past the busy timeout: "刷新" leaves the window
// answering at once, and the page that cannot be read leaves the rows shown before, with a
// warning that says why.
TEST_F(ItemListWinTest, ALockedDatabaseKeepsTheRowsAndTheWindowAnswers) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 30);
  auto w = Open();
  Choose(w.get(), 0);
  ASSERT_EQ(PageBar(w.get()), "1 / 3");
  RawDb other(kDbFile);
  ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), 0);
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "refresh")));
  EXPECT_TRUE(w->Busy()) << "the read runs off the UI thread";
  // The window keeps handling input meanwhile: a click on "后一页" is taken and waits its turn.
  ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "next")));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
  Idle(w.get());
  EXPECT_EQ(PageBar(w.get()), "1 / 3");
  EXPECT_EQ(TableOf(w.get())->Model()->Len(), 13);
  EXPECT_EQ(ShownIds(w.get()).front(), 13);
  ASSERT_GE(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].first, "警告");
  EXPECT_NE(boxes.Texts()[0].second.find("读取卡密失败！"), std::string::npos);
  EXPECT_NE(boxes.Texts()[0].second.find("locked"), std::string::npos) << boxes.Texts()[0].second;
  ASSERT_EQ(other.Exec("COMMIT"), 0);
  // The turn that could not be read did not happen: the next one asks for page 1 again.
  Click(w.get(), "next");
  EXPECT_EQ(PageBar(w.get()), "1 / 3");
  EXPECT_EQ(w->Page(), 1);
}

// A card item stored before the entry checks (or by another program) with characters the
// marketplace cannot carry: X shows its fields tinted, the pointer on one shows what to mend,
// and once the seller has mended it through "查看/编辑" the refreshed list marks nothing.
TEST_F(ItemListWinTest, AStoredCardTheMarketplaceCannotCarryIsMarkedUntilMended) {
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  const int32_t cg = AddCategory("点卡");
  // Its card template puts both fields into the delivery, as the editor's default does.
  CgInfo category = *GetCategoryInstance()->GetById(cg);
  category.Tpl = R"({"CardTpl":"卡：{数据1} 密：{数据2}","GoodsTpl":"{卡密内容}"})";
  ASSERT_FALSE(GetCategoryInstance()->Update(category));
  AddItems(cg, 2);
  Exec("INSERT INTO `items` (`cg_id`, `data1`, `data2`, `data3`, `send_order_id`) "
       "VALUES (?, '旧卡😀号', '한국어', '', '')",
       {cg});
  auto w = Open();
  // Active, as the dialog is once opened from the menu: Qt shows tool tips in the active window.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  Choose(w.get(), 0);
  Table* table = TableOf(w.get());
  ASSERT_EQ(ShownIds(w.get()), (std::vector<int64_t>{3, 2, 1}));
  // The cell as X shows it, in the window's coordinates, and the share of it in the tint.
  auto cell = [&](int row, int column) {
    const QRect rect = table->visualRect(table->Model()->index(row, column));
    return QRect(table->viewport()->mapTo(w.get(), rect.topLeft()), rect.size());
  };
  std::string shot = "ItemListWin_marked";
  auto tinted = [&](int row, int column) {
    return ShareOnScreen(w.get(), cell(row, column), [](QColor c) { return c == MendTint(); }, shot);
  };
  EXPECT_GT(tinted(0, 2), 0.5);
  EXPECT_GT(tinted(0, 3), 0.5);
  EXPECT_EQ(tinted(0, 4), 0.0);
  EXPECT_EQ(tinted(1, 2), 0.0);

  ASSERT_TRUE(RealPoint(table->viewport(), table->visualRect(table->Model()->index(0, 3)).center()));
  EXPECT_EQ(ShownToolTip(),
            "密码(数据2)中有淘宝无法接收的字符：「한」(U+D55C)、「국」(U+AD6D)、「어」(U+C5B4)\n"
            "淘宝的发货单不能传送这些字符，取到这条卡密的订单会发货失败。请用“查看/编辑”修改。");
  ASSERT_TRUE(RealPoint(table->viewport(), table->visualRect(table->Model()->index(1, 3)).center()));
  EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); })) << "no tool tip on a sound card";

  EditRowByHand(w.get(), 3, [](ItemAddWin* editor) {
    TypeInto(editor, "data1", "OLD-1");
    TypeInto(editor, "data2", "KOR-2");
    Save(editor);
  });
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].second, "操作完成！");
  ASSERT_TRUE(RealClick(FindControl<Button>(w.get(), "refresh")));
  Idle(w.get());
  shot = "ItemListWin_mended";
  EXPECT_EQ(TableOf(w.get())->Model()->Value(0, 2).Text(), "OLD-1");
  for (int column = 2; column <= 4; ++column) {
    EXPECT_EQ(table->Model()->Mark(0, column), "") << column;
    EXPECT_EQ(tinted(0, column), 0.0) << column;
  }
}

// All 13 rows of a page stand in the view, with no scroll bar.
TEST_F(ItemListWinTest, AWholePageIsVisibleWithoutScrolling) {
  const int32_t cg = AddCategory("点卡");
  AddItems(cg, 13);
  auto w = Open();
  Choose(w.get(), 0);
  Table* table = TableOf(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(table->verticalScrollBar()->isVisible());
  EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
  const QRect last = table->visualRect(table->Model()->index(12, 5));
  EXPECT_TRUE(table->viewport()->rect().contains(last))
      << last.bottom() << " " << table->viewport()->height();
  EXPECT_GE(table->rowHeight(0), table->fontMetrics().height()) << "rows tall enough for text";
}

TEST_F(ItemListWinTest, Screenshot) {
  const int32_t cg = AddCategory("点卡");
  AddCategory("激活码");
  AddItems(cg, 30);
  AddDelivered(cg, "卡号ABC", "密码123", "", "已发货：订单号：2014021812345");
  auto w = Open();
  Choose(w.get(), 0);
  EXPECT_NE(SaveScreenshot(w.get(), "ItemListWin"), "");
}

}  // namespace
