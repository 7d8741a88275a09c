#include <QAbstractItemModelTester>
#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <limits>
#include <random>

#include "basekit/Error.h"
#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/MendMark.h"
#include "widgetkit/Table.h"

namespace {
class TableTest : public WindowTest {
 protected:
  TableTest() : table(NewTable(&dialog, 400, 300, 5, 5)) {
    table->setObjectName("table");
    table->AddColumn("ID", 1);
    table->AddColumn("名称", 0);
    table->AddColumn("数量", 80);
  }

  // The ids 100, 99, ..., 83 in that order, as a window fills a page of 18 records.
  void FillEighteen() {
    for (int i = 0; i < 18; ++i) {
      EXPECT_EQ(table->AddRowData(100 - i, "记录" + std::to_string(i), i % 3), i);
    }
  }
  // The id shown at the display position.
  int64_t IdAt(int position) {
    return std::get<int64_t>(table->Model()->Value(position, 0).Get());
  }
  void SelectPositions(std::initializer_list<int> positions) {
    table->clearSelection();
    for (int position : positions) {
      table->selectionModel()->select(
          table->model()->index(position, 0),
          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Clicks the header of the column, as the seller does.
  void ClickHeader(int column) {
    QHeaderView* header = table->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  QDialog dialog;
  Table* table;
  QAbstractItemModelTester tester{table->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TableTest, SortedDescendingTheHighestIdComesFirstAndRowsMapBack) {
  FillEighteen();
  table->Model()->Sort(0, Qt::DescendingOrder);
  EXPECT_EQ(IdAt(0), 100);
  EXPECT_EQ(IdAt(17), 83);
  const int shows95 = 5;
  EXPECT_EQ(IdAt(shows95), 95);
  SelectPositions({shows95});
  EXPECT_EQ(table->SelectedIndexes(), std::vector<int>{5});
}

TEST_F(TableTest, SortedAscendingTheFirstRowIsTheLastInserted) {
  FillEighteen();
  table->Model()->Sort(0, Qt::AscendingOrder);
  EXPECT_EQ(IdAt(0), 83);
  SelectPositions({0});
  EXPECT_EQ(table->SelectedIndexes(), std::vector<int>{17});
  table->setCurrentIndex(table->model()->index(0, 1));
  EXPECT_EQ(table->CurrentIndex(), 17);
}

TEST_F(TableTest, EveryInsertionNumberMapsBackToItsRecordInBothOrders) {
  FillEighteen();
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    table->Model()->Sort(0, order);
    for (int position = 0; position < 18; ++position) {
      EXPECT_EQ(100 - table->Model()->Row(position).Index, IdAt(position));
    }
  }
}

TEST_F(TableTest, AHeaderClickKeepsSelectionsAndChecksOnTheirRecords) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  table->SetCheckBoxes(true);
  FillEighteen();
  table->Model()->Sort(0, Qt::DescendingOrder);
  SelectPositions({1, 4});  // ids 99 and 96: insertion numbers 1 and 4
  table->SetChecked(4, true);
  table->SetChecked(9, true);

  ClickHeader(2);  // the count column, ascending
  EXPECT_EQ(table->Model()->SortColumn(), 2);
  EXPECT_EQ(table->Model()->SortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 2);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  std::vector<int> selected = table->SelectedIndexes();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int>{1, 4}));
  for (int index = 0; index < 18; ++index) {
    EXPECT_EQ(table->GetChecked(index), std::make_pair(index == 4 || index == 9, true));
  }
  for (int position = 0; position < 18; ++position) {
    const TableData& row = table->Model()->Row(position);
    EXPECT_EQ(std::get<int64_t>(row.data[0].Get()), 100 - row.Index);
    // The view shows what the model holds.
    EXPECT_EQ(table->model()->data(table->model()->index(position, 0), Qt::CheckStateRole),
              row.checked ? Qt::Checked : Qt::Unchecked);
  }

  ClickHeader(2);  // again: descending
  EXPECT_EQ(table->Model()->SortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(0);  // another column: ascending
  EXPECT_EQ(table->Model()->SortColumn(), 0);
  EXPECT_EQ(table->Model()->SortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(IdAt(0), 83);
}

TEST_F(TableTest, TheSellerTogglesACheckBox) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  table->SetCheckBoxes(true);
  table->setColumnWidth(0, 60);
  FillEighteen();
  QCoreApplication::processEvents();
  const QModelIndex cell = table->model()->index(2, 0);
  const QRect box = table->visualRect(cell);
  // The check box sits at the left of the cell.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
  EXPECT_EQ(table->GetChecked(table->Model()->Row(2).Index), std::make_pair(true, true));
}

TEST_F(TableTest, SelectedIndexesComeInViewOrderAndSkipNothingValid) {
  FillEighteen();
  table->Model()->Sort(0, Qt::DescendingOrder);
  SelectPositions({7, 2, 12});
  EXPECT_EQ(table->SelectedIndexes(), (std::vector<int>{2, 7, 12}));
  table->Model()->Sort(0, Qt::AscendingOrder);
  // The same records, now shown at 15, 10 and 5.
  EXPECT_EQ(table->SelectedIndexes(), (std::vector<int>{12, 7, 2}));
}

// Rows added after the seller selected one, not yet sorted into place: the selection is read
// in the layout its rows are mapped through, whichever caller sorts first or not at all.
TEST_F(TableTest, SelectedIndexesFollowRowsAddedSinceTheLastSort) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (int id : {5, 4, 3}) table->AddRowData(id, "行" + std::to_string(id), 0);
  table->Model()->Sort(0, Qt::DescendingOrder);
  QCoreApplication::processEvents();
  const QRect showing3 = table->visualRect(table->Model()->index(2, 1));
  ASSERT_TRUE(RealClick(table->viewport(), 1, showing3.center()));
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  // A refill of the window added records that sort before the selected one.
  table->AddRowData(10, "行10", 0);
  table->AddRowData(9, "行9", 0);
  EXPECT_EQ(table->SelectedIndexes(), std::vector<int>{2});  // the row showing 3
  EXPECT_EQ(table->CurrentIndex(), 2);
  EXPECT_EQ(IdAt(4), 3);
}

// Checking rows as they are added (the binding dialog's fill) neither sorts nor announces a
// new layout per row: the rows are sorted in once, when the view or a reader next needs them.
TEST_F(TableTest, CheckingWhileFillingSortsOnce) {
  table->SetCheckBoxes(true);
  QSignalSpy layouts(table->model(), &QAbstractItemModel::layoutChanged);
  for (int i = 0; i < 100; ++i) {
    const int index = table->AddRowData(i, "商品" + std::to_string(i), 0);
    table->SetChecked(index, i % 2 == 0);
    EXPECT_EQ(table->GetChecked(index), std::make_pair(i % 2 == 0, true));
  }
  EXPECT_TRUE(layouts.isEmpty()) << "a layout change while filling";
  QCoreApplication::processEvents();
  EXPECT_FALSE(layouts.isEmpty()) << "sorted in once the events ran";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(table->GetChecked(i), std::make_pair(i % 2 == 0, true));
}

TEST_F(TableTest, ClearingRestartsInsertionNumbers) {
  FillEighteen();
  table->ClearRowData();
  EXPECT_EQ(table->Model()->Len(), 0);
  EXPECT_EQ(table->AddRowData(1, "a", 0), 0);
  EXPECT_EQ(table->AddRowData(2, "b", 0), 1);
}

TEST_F(TableTest, UnknownInsertionNumbersChangeNothing) {
  FillEighteen();
  EXPECT_EQ(table->GetChecked(18), std::make_pair(false, false));
  EXPECT_EQ(table->GetChecked(-1), std::make_pair(false, false));
  table->SetChecked(18, true);
  for (int index = 0; index < 18; ++index) {
    EXPECT_EQ(table->GetChecked(index), std::make_pair(false, true));
  }
}

// A cell marked while the table fills (rows not sorted yet) keeps its mark, its tint and its
// tool tip with its record through every sort; clearing the mark or the table drops it.
TEST_F(TableTest, AMarkedCellKeepsItsMarkWithItsRecord) {
  FillEighteen();
  table->Model()->SetMarkOf(3, 1, "要修改");  // id 97
  table->Model()->SetMarkOf(18, 1, "no such row");
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    table->Model()->Sort(0, order);
    const int at = table->Model()->PositionOf(3);
    EXPECT_EQ(IdAt(at), 97);
    EXPECT_EQ(table->Model()->Mark(at, 1), "要修改");
    EXPECT_EQ(table->Model()->Mark(at, 2), "");
    const QModelIndex cell = table->model()->index(at, 1);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "要修改");
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), MendTint());
    EXPECT_FALSE(table->model()->index(at, 2).data(Qt::BackgroundRole).isValid());
    for (int position = 0; position < 18; ++position) {
      if (position == at) continue;
      EXPECT_EQ(table->Model()->Mark(position, 1), "") << position;
    }
  }
  table->Model()->SetMarkOf(3, 1, "");
  EXPECT_EQ(table->Model()->Mark(table->Model()->PositionOf(3), 1), "");
  table->Model()->SetMarkOf(3, 2, "再改");
  table->ClearRowData();
  table->AddRowData(1, "a", 0);
  table->AddRowData(2, "b", 0);
  table->AddRowData(3, "c", 0);
  table->AddRowData(4, "d", 0);
  EXPECT_EQ(table->Model()->Mark(table->Model()->PositionOf(3), 2), "");
}

TEST_F(TableTest, ColumnWidthsOneAndDefault) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  FillEighteen();
  QCoreApplication::processEvents();
  EXPECT_EQ(table->columnWidth(0), 1);
  EXPECT_EQ(table->horizontalHeader()->sectionSize(0), 1);
  EXPECT_EQ(table->columnWidth(1), 50);
  EXPECT_EQ(table->columnWidth(2), 80);
  table->AddColumn("状态", -1);
  EXPECT_EQ(table->columnWidth(3), 50);
  // The one-pixel column still sorts.
  table->Model()->Sort(0, Qt::AscendingOrder);
  EXPECT_EQ(IdAt(0), 83);
}

TEST_F(TableTest, MixedTypesAndNaNSortWithoutFailing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  table->AddRowData(5, "x", 0);
  table->AddRowData("文本", "x", 0);
  table->AddRowData(nan, "x", 0);
  table->AddRowData(2.5, "x", 0);
  table->AddRowData(uint64_t{7}, "x", 0);
  table->AddRowData(nan, "x", 0);
  table->AddRowData(-3, "x", 0);
  table->AddRowData(TableValue(), "x", 0);
  table->AddRow({});  // a row without values sorts and shows as empty
  for (int round = 0; round < 3; ++round) {
    table->Model()->Sort(0, round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  ASSERT_EQ(table->Model()->Len(), 9);
  std::vector<String> shown;
  for (int position = 0; position < 9; ++position) {
    shown.push_back(table->Model()->Value(position, 0).Text());
  }
  // Ascending: empty cells, signed, unsigned, doubles with NaN last, texts.
  EXPECT_EQ(shown, (std::vector<String>{"", "", "-3", "5", "7", "2.5", "nan", "nan", "文本"}));
  const int empty = table->Model()->PositionOf(8);
  EXPECT_EQ(table->model()->data(table->model()->index(empty, 1), Qt::DisplayRole).toString(), "");
}

// Filling and sorting once gives exactly what sorting after every added row gives, also with
// equal keys and a sort order set before the fill.
TEST_F(TableTest, OneSortAfterTheFillEqualsASortPerRow) {
  std::mt19937 random(7);
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    table->ClearRowData();
    table->Model()->Sort(2, order);
    std::vector<std::pair<int64_t, int>> reference;  // (key, insertion number), display order
    for (int i = 0; i < 300; ++i) {
      const int64_t key = random() % 20;
      table->AddRowData(i, "r", key);
      // Sorting after the addition: the new row goes after every row it does not sort before.
      auto at = std::find_if(reference.begin(), reference.end(), [&](const auto& row) {
        return order == Qt::AscendingOrder ? key < row.first : row.first < key;
      });
      reference.insert(at, {key, i});
      if (i % 97 == 0) QCoreApplication::processEvents();  // a sort in the middle of the fill
    }
    ASSERT_EQ(table->Model()->Len(), 300);
    for (int position = 0; position < 300; ++position) {
      EXPECT_EQ(table->Model()->Row(position).Index, reference[position].second) << position;
    }
  }
}

TEST_F(TableTest, TheContextMenuHoldsItsEntriesInCallOrder) {
  std::vector<String> chosen;
  table->AddMenuAction("查看", [&] { chosen.push_back("查看"); })
      ->AddMenuAction("重置为待处理", [&] { chosen.push_back("重置"); })
      ->AddSeparatorAction()
      ->AddMenuAction("删除", [&] { chosen.push_back("删除"); });
  const QList<QAction*> actions = table->ContextMenu()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "查看");
  EXPECT_EQ(actions[1]->text(), "重置为待处理");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "删除");
  for (QAction* action : actions) EXPECT_TRUE(action->isEnabled() && action->isVisible());
  actions[3]->trigger();
  actions[0]->trigger();
  EXPECT_EQ(chosen, (std::vector<String>{"删除", "查看"}));
}

TEST_F(TableTest, AFailingMenuHandlerIsShownAsAWarning) {
  table->AddMenuAction("删除", [] { throw Error("数据库已锁定"); });
  table->ContextMenu()->actions()[0]->trigger();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], (std::pair<String, String>{"警告", "数据库已锁定"}));
}

TEST_F(TableTest, ARightClickOpensTheMenu) {
  table->AddMenuAction("查看", [] {});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy shown(table->ContextMenu(), &QMenu::aboutToShow);
  table->customContextMenuRequested(QPoint(20, 20));
  EXPECT_EQ(shown.count(), 1);
  table->ContextMenu()->close();
}
}  // namespace
