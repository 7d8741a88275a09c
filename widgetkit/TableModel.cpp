/*
 * Keeps the rows in one vector in display order, with positionOf_ mapping each insertion number to
 * that row's slot. AddRow appends at the end and queues a single Flush on the event loop. Flush,
 * which Row, PositionOf and Sort also run first, stable-sorts only the unsorted tail and merges it
 * into the sorted prefix. Reorder applies any permutation, rebuilds positionOf_ and moves Qt's
 * persistent indexes so the view's selection stays on the same records. The Qt overrides read
 * items_ without flushing, so they show the layout the view was last told about.
 */
#include "widgetkit/TableModel.h"

#include <QTimer>

#include <algorithm>
#include <numeric>

#include "widgetkit/Controls.h"
#include "widgetkit/MendMark.h"

namespace {
// A function-local static lets Cell return a reference for a missing column without making a
// temporary.
const TableValue& EmptyValue() {
  static const TableValue empty;
  return empty;
}

// A short row has an empty value in the columns it lacks.
const TableValue& Cell(const TableData& row, int column) {
  // A row given fewer values than there are columns, or a sort column past its end, reads as an
  // empty cell instead of indexing out of range.
  if (column < 0 || column >= static_cast<int>(row.data.size())) return EmptyValue();
  return row.data[column];
}
}  // namespace

TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent) {}

bool TableModel::RowLess(const TableData& a, const TableData& b) const {
  const TableValue& x = Cell(a, sortColumn_);
  const TableValue& y = Cell(b, sortColumn_);
  // Descending swaps the arguments instead of negating the result, so two equal keys stay not-less
  // in both orders and the stable sorts keep their tie order.
  return sortOrder_ == Qt::AscendingOrder ? TableLess(x, y) : TableLess(y, x);
}

int TableModel::AddRow(std::vector<TableValue> values) {
  // Clear resets nextIndex_ together with positionOf_, so the new insertion number is always
  // positionOf_.size() and the push_back below lands in that number's slot.
  const int index = nextIndex_++;
  const int position = static_cast<int>(items_.size());
  beginInsertRows(QModelIndex(), position, position);
  items_.push_back(TableData{index, std::move(values), false, {}});
  positionOf_.push_back(position);
  endInsertRows();
  // The flag coalesces the timers: a fill of 1000 rows queues one Flush, not 1000.
  if (!flushQueued_) {
    flushQueued_ = true;
    // The model is the timer's context object, so the callback is dropped if the model is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { Flush(); });
  }
  return index;
}

void TableModel::Flush() {
  // The flag is cleared first, so a row added after this flush queues a fresh one.
  flushQueued_ = false;
  if (sorted_ == items_.size()) return;
  // A stable sort of the new rows merged after the sorted ones gives what sorting after every
  // addition gives: a row goes after every row already there that it does not sort before.
  auto less = [this](int a, int b) { return RowLess(items_[a], items_[b]); };
  std::vector<int> added(items_.size() - sorted_);
  std::iota(added.begin(), added.end(), static_cast<int>(sorted_));
  // Sorted keys [1,3] plus added keys [2,1] give the added order [1,2]. The merge then yields [1
  // old, 1 new, 2, 3], because std::merge takes from the first range on ties.
  std::stable_sort(added.begin(), added.end(), less);
  std::vector<int> kept(sorted_);
  std::iota(kept.begin(), kept.end(), 0);
  std::vector<int> from;
  from.reserve(items_.size());
  std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(from), less);
  Reorder(from);
}

void TableModel::Reorder(const std::vector<int>& from) {
  // The layout-change pair, instead of remove and insert, keeps the view's selection and current
  // row, which are persistent indexes.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<TableData> ordered;
  ordered.reserve(items_.size());
  // Each row is moved out once; from is a permutation, so no slot is read twice.
  for (int position : from) ordered.push_back(std::move(items_[position]));
  items_ = std::move(ordered);
  sorted_ = items_.size();
  for (size_t position = 0; position < items_.size(); ++position) {
    positionOf_[items_[position].Index] = static_cast<int>(position);
  }
  // to inverts from. For example, from = [2,0,1] gives to = [1,2,0], so the row that sat at 0 now
  // sits at 1.
  std::vector<int> to(from.size());
  for (size_t position = 0; position < from.size(); ++position) {
    to[from[position]] = static_cast<int>(position);
  }
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& index : persistent) {
    // Indexes that are already invalid, or that point past the rows, are turned into invalid ones
    // instead of being mapped.
    moved.append(index.isValid() && index.row() < static_cast<int>(to.size())
                     ? createIndex(to[index.row()], index.column())
                     : QModelIndex());
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TableModel::Clear() {
  // A reset invalidates every persistent index, so the view drops its selection along with the
  // rows.
  beginResetModel();
  items_.clear();
  positionOf_.clear();
  sorted_ = 0;
  nextIndex_ = 0;
  endResetModel();
}

void TableModel::Sort(int column, Qt::SortOrder order) {
  // Rows of equal keys keep the order the previous sort gave them.
  Flush();
  sortColumn_ = column;
  sortOrder_ = order;
  std::vector<int> from(items_.size());
  std::iota(from.begin(), from.end(), 0);
  std::stable_sort(from.begin(), from.end(),
                   [this](int a, int b) { return RowLess(items_[a], items_[b]); });
  Reorder(from);
  // The signal is emitted after the layout change, so the header's indicator follows the order the
  // rows already have.
  emit Sorted(column, order);
}

// QTableView's header clicks reach the model through this lower-case override.
void TableModel::sort(int column, Qt::SortOrder order) { Sort(column, order); }

int TableModel::Len() const { return static_cast<int>(items_.size()); }

// at() throws std::out_of_range for a position outside 0..Len()-1.
const TableData& TableModel::Row(int position) {
  Flush();
  return items_.at(position);
}

const TableValue& TableModel::Value(int position, int column) {
  return Cell(Row(position), column);
}

bool TableModel::Checked(int position) { return Row(position).checked; }

void TableModel::SetChecked(int position, bool checked) {
  // An out-of-range position does nothing, since setData and SetCheckedOf both pass through here.
  if (position < 0 || position >= static_cast<int>(items_.size())) return;
  items_[position].checked = checked;
  // Only column 0 carries the check box, so only that cell is announced.
  const QModelIndex cell = index(position, 0);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

int TableModel::PositionOf(int index) {
  Flush();
  // Flushing first makes the answer a display position rather than a position in the unsorted
  // tail.
  return LayoutPositionOf(index);
}

int TableModel::LayoutPositionOf(int index) const {
  if (index < 0 || index >= static_cast<int>(positionOf_.size())) return -1;
  return positionOf_[index];
}

std::optional<bool> TableModel::CheckedOf(int index) const {
  const int position = LayoutPositionOf(index);
  if (position < 0) return std::nullopt;
  return items_[position].checked;
}

void TableModel::SetCheckedOf(int index, bool checked) {
  const int position = LayoutPositionOf(index);
  if (position >= 0) SetChecked(position, checked);
}

void TableModel::SetMarkOf(int index, int column, const String& why) {
  const int position = LayoutPositionOf(index);
  if (position < 0) return;
  std::map<int, String>& marks = items_[position].marks;
  if (why.empty()) {
    marks.erase(column);
  } else {
    marks[column] = why;
  }
  // this-> is needed because the parameter named index hides the member function.
  const QModelIndex cell = this->index(position, column);
  emit dataChanged(cell, cell, {Qt::BackgroundRole, Qt::ToolTipRole});
}

String TableModel::Mark(int position, int column) {
  const std::map<int, String>& marks = Row(position).marks;
  auto it = marks.find(column);
  return it == marks.end() ? String() : it->second;
}

void TableModel::AddColumn(const QString& title) {
  const int column = static_cast<int>(titles_.size());
  beginInsertColumns(QModelIndex(), column, column);
  titles_.push_back(title);
  endInsertColumns();
}

void TableModel::SetCheckable(bool checkable) {
  checkable_ = checkable;
  // Only column 0 changes with checkability, so only that column is refreshed, from the first row
  // to the last.
  if (!items_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  // An invalid index, or one with a parent, yields an empty QVariant, the same as an unknown role.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const TableData& row = items_[index.row()];
  if (role == Qt::DisplayRole) return ToQString(Cell(row, index.column()).Text());
  if (role == Qt::BackgroundRole || role == Qt::ToolTipRole) {
    auto mark = row.marks.find(index.column());
    if (mark == row.marks.end()) return {};
    // A cell is tinted only when it has a mark, so an unmarked cell keeps the view's default
    // background.
    if (role == Qt::BackgroundRole) return MendTint();
    return ToQString(mark->second);
  }
  if (role == Qt::CheckStateRole && checkable_ && index.column() == 0) {
    return row.checked ? Qt::Checked : Qt::Unchecked;
  }
  return {};
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !checkable_ || index.column() != 0 ||
      !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return false;
  }
  // Any state other than Qt::Checked, Qt::PartiallyChecked included, stores unchecked.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (checkable_ && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and roles other than display are left to Qt's defaults.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(titles_.size())) return {};
  return titles_[section];
}
