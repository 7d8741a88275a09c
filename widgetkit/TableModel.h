// The row model of the widgetkit table: rows in display (sorted) order, each keeping its
// insertion number through every sort, and the sort column and order that a header click or
// the window sets. UI thread only.
//
// Filling: AddRow appends the row at the end (announced at once as an inserted row), and the
// rows added since the last sort are sorted into place, with one stable sort and a merge, when
// anything next reads the model through its own operations or when the event loop next runs.
// So a fill of n rows costs one sort, and the order is the one that sorting after every
// addition gives (rows of equal keys stay in the order added). The view's selection and
// current row follow their records through every sort.
#pragma once

#include <QAbstractTableModel>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "widgetkit/TableValue.h"

// One row.
struct TableData {
  int Index = 0;                  // insertion number
  std::vector<TableValue> data;   // one value per column
  bool checked = false;
  std::map<int, String> marks;    // by column: what the seller must mend in that cell
};

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TableModel(QObject* parent = nullptr);

  // Appends a row, unchecked, and gives its insertion number (the number of rows before it).
  int AddRow(std::vector<TableValue> values);
  // Removes every row; the next row added gets insertion number 0.
  void Clear();
  // Sorts by the column in the order (Qt::AscendingOrder, Qt::DescendingOrder); the rows keep
  // their insertion numbers and check states, the view its selection, and the header's sort
  // indicator follows. Also what a header click calls.
  void Sort(int column, Qt::SortOrder order);
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  // By display position (0 <= position < Len()).
  int Len() const;
  const TableData& Row(int position);
  const TableValue& Value(int position, int column);
  bool Checked(int position);
  // By the position in the layout the view has now (a row added since the last sort is still
  // at the end): what a check-box click on the view gives.
  void SetChecked(int position, bool checked);
  // The display position of the row with the insertion number, or -1.
  int PositionOf(int index);
  // The check state of the row with the insertion number, or none. Neither sorts the rows
  // added since the last sort nor searches, so a fill that checks rows as it adds them stays
  // linear.
  std::optional<bool> CheckedOf(int index) const;
  void SetCheckedOf(int index, bool checked);
  // Sorts the rows added since the last sort into place now; the view's selection and current
  // row follow their records.
  void Flush();

  // Marks one cell of the row with the insertion number as holding what the seller must mend:
  // the cell shows the tint of widgetkit/MendMark.h and the reason as its tool tip; "" clears
  // the mark. The mark goes with its row through every sort; no such row: nothing.
  void SetMarkOf(int index, int column, const String& why);
  // The cell's mark by display position; "" when it has none.
  String Mark(int position, int column);

  // Appends a column (its header title).
  void AddColumn(const QString& title);
  // Whether column 0 carries a check box per row.
  void SetCheckable(bool checkable);

  // Qt's model interface.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // After every sort, with the column and order (the view's header follows it).
  void Sorted(int column, Qt::SortOrder order);

 private:
  // The position in the current layout of the row with the insertion number, or -1.
  int LayoutPositionOf(int index) const;
  // Puts the row at display position from[p] at position p, announced as a layout change.
  void Reorder(const std::vector<int>& from);
  bool RowLess(const TableData& a, const TableData& b) const;

  // In display order: the first sorted_ rows sorted, the rest in insertion order.
  std::vector<TableData> items_;
  // By insertion number: the row's position in items_.
  std::vector<int> positionOf_;
  size_t sorted_ = 0;
  bool flushQueued_ = false;
  int nextIndex_ = 0;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<QString> titles_;
  bool checkable_ = false;
};
