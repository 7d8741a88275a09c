// The windows' sortable record list: a QTableView with grid lines, full-row selection, a
// context menu and its own TableModel, made at an absolute position like the controls.
// Windows fill it row by row from their record list and map the seller's selection back by
// insertion number (the record's position in that list). UI thread only.
#pragma once

#include <QMenu>
#include <QTableView>

#include <functional>
#include <utility>
#include <vector>

#include "widgetkit/TableModel.h"

class Table : public QTableView {
  Q_OBJECT
 public:
  Table(QWidget* parent, int width, int height, int x, int y);

  // Appends a column; a width of 1 or more is its width in pixels (1: a hidden "ID" column
  // that still sorts), 0 or less gives 50.
  void AddColumn(const String& title, int width);
  // Appends a row with one value per column; gives its insertion number.
  template <class... Values>
  int AddRowData(Values&&... values) {
    return model_->AddRow(std::vector<TableValue>{TableValue(std::forward<Values>(values))...});
  }
  int AddRow(std::vector<TableValue> values) { return model_->AddRow(std::move(values)); }
  // Removes every row; insertion numbers start again at 0.
  void ClearRowData();
  // The insertion number of each selected row, in the view's order of the selection.
  std::vector<int> SelectedIndexes();
  // The insertion number of the current row, or -1.
  int CurrentIndex();
  // Check state by insertion number; no such row: SetChecked does nothing and GetChecked
  // gives {false, false}; otherwise {checked, true}.
  void SetChecked(int index, bool checked);
  std::pair<bool, bool> GetChecked(int index);
  // Makes the rows low enough that this many stand in the view below its header without a
  // scroll bar (never lower than a line of text).
  void FitRows(int rows);
  // Whether the first column shows a check box per row, which the seller can toggle.
  void SetCheckBoxes(bool shown);

  // Appends an action or a separator to the context menu, in call order; the handler runs on
  // the UI thread, guarded (a failure is traced and shown as "警告"). Both give the table, so
  // calls chain.
  Table* AddMenuAction(const String& text, std::function<void()> handler);
  Table* AddSeparatorAction();
  QMenu* ContextMenu() const { return menu_; }

  TableModel* Model() const { return model_; }

 private:
  TableModel* model_;
  QMenu* menu_;
};

Table* NewTable(QWidget* parent, int width, int height, int x, int y);
