/*
 * A QTableView over a TableModel that it owns: columns come from AddColumn and rows from the
 * model. A header click asks the model to sort, and the model's Sorted signal moves the indicator.
 * Selection reads first flush the model, then map view positions to each row's Index. A right
 * click pops up a menu that AddMenuAction and AddSeparatorAction build in chained calls.
 */
#include "widgetkit/Table.h"

#include <QAction>
#include <QHeaderView>

#include <algorithm>

#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"

namespace {
// Used by AddColumn for a width of zero or less.
constexpr int kDefaultColumnWidth = 50;
}

Table::Table(QWidget* parent, int width, int height, int x, int y)
    : QTableView(parent), model_(new TableModel(this)), menu_(new QMenu(this)) {
  setFrameShadow(QFrame::Sunken);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  resize(width, height);
  move(x, y);
  setModel(model_);
  // Rows as low as a report list's: one line of text with a little air.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  QHeaderView* header = horizontalHeader();
  header->setSectionsMovable(false);
  // The hidden "ID" columns are one pixel wide.
  header->setMinimumSectionSize(1);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A header click sorts through the model: descending when the column is sorted ascending,
  // ascending otherwise.
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(model_->SortColumn(), model_->SortOrder());
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    const bool ascending =
        model_->SortColumn() == column && model_->SortOrder() == Qt::AscendingOrder;
    model_->Sort(column, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  // The indicator follows the model's Sorted signal rather than the click, so a sort started on
  // the model by other code shows too.
  connect(model_, &TableModel::Sorted, header, [header](int column, Qt::SortOrder order) {
    header->setSortIndicator(column, order);
  });
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested position is in viewport coordinates, so it is mapped from the viewport to place
  // the menu.
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(viewport()->mapToGlobal(at)); });
}

void Table::AddColumn(const String& title, int width) {
  model_->AddColumn(ToQString(title));
  // The new column is the last one. AddColumn("ID", 1) gives a one-pixel column; AddColumn("Name",
  // 0) gives 50 pixels.
  setColumnWidth(model_->columnCount() - 1, width > 0 ? width : kDefaultColumnWidth);
}

void Table::ClearRowData() { model_->Clear(); }

std::vector<int> Table::SelectedIndexes() {
  // Rows added since the last sort are sorted in first, so that the selection read below and
  // the rows it is mapped through belong to one layout.
  model_->Flush();
  std::vector<int> positions;
  const int rows = model_->Len();
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    // Selected rows at or past the model's length are dropped.
    if (index.row() >= 0 && index.row() < rows) positions.push_back(index.row());
  }
  std::sort(positions.begin(), positions.end());
  std::vector<int> indexes;
  // Positions are sorted so the result runs top to bottom: view rows 3 and 0 selected give the
  // Index of row 0, then that of row 3.
  for (int position : positions) indexes.push_back(model_->Row(position).Index);
  return indexes;
}

int Table::CurrentIndex() {
  model_->Flush();
  const int row = currentIndex().row();
  // -1 when there is no current row.
  if (row < 0 || row >= model_->Len()) return -1;
  return model_->Row(row).Index;
}

void Table::SetChecked(int index, bool checked) { model_->SetCheckedOf(index, checked); }

std::pair<bool, bool> Table::GetChecked(int index) {
  const std::optional<bool> checked = model_->CheckedOf(index);
  // The pair is (checked, known); an unknown index gives (false, false).
  if (!checked) return {false, false};
  return {*checked, true};
}

void Table::FitRows(int rows) {
  const int frame = 2 * frameWidth();
  const int inside = height() - frame - horizontalHeader()->sizeHint().height();
  // Height 200 with frame width 1 and a header of 25 leaves 173; 10 rows gives 17 each, raised to
  // the font height when that is larger. A row count of 0 counts as 1.
  const int rowHeight = std::max(fontMetrics().height(), inside / std::max(rows, 1));
  // Lowered first, so that a small row height is not held up by the header's minimum.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(rowHeight);
}

void Table::SetCheckBoxes(bool shown) { model_->SetCheckable(shown); }

Table* Table::AddMenuAction(const String& text, std::function<void()> handler) {
  QAction* action = menu_->addAction(ToQString(text));
  // Through Guarded, a throwing handler ends in the warning box instead of crossing the event
  // loop.
  connect(action, &QAction::triggered, this, Guarded(std::move(handler)));
  // Returns the table so that menu calls can be chained.
  return this;
}

Table* Table::AddSeparatorAction() {
  menu_->addSeparator();
  return this;
}

Table* NewTable(QWidget* parent, int width, int height, int x, int y) {
  return new Table(parent, width, height, x, y);
}
