/*
 * Shows the categories in a fixed-size table filled by FlushCgList from the category cache, with a
 * context menu and two buttons. listData keeps the records in insertion order, and selected row
 * indexes are used as positions in it, while the view itself is sorted by id. Editing and binding
 * open modal child dialogs, and deletions run through the BackgroundQueue and refill the list
 * afterward.
 */
#include "app/categories/CgListWin.h"

#include "app/categories/CgAddWin.h"
#include "app/categories/CgBindGoodsWin.h"
#include "app/categories/CgListRow.h"
#include "app/shell/MenuDialogs.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/Table.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

CgListWin::CgListWin(QWidget* owner) : QDialog(owner) {
  UIInit();
  // DataInit comes after UIInit because FlushCgList looks the table up in items.
  DataInit();
  MakeFixedToolDialog(this);
}

void CgListWin::UIInit() {
  setWindowTitle("分类管理 -- 墨鹬自动发货助手2014");
  setFixedSize(400, 300);
  Table* list = NewTable(this, width() - 10, height() - 30, 5, 30);
  list->setObjectName("table");
  items["table"] = list;
  // The ID column is only 1 pixel wide but still holds the key the list is sorted on.
  list->AddColumn("ID", 1);
  list->AddColumn("分类名称", 60);
  list->AddColumn("类型", 80);
  list->AddColumn("库存", 80);
  list->AddColumn("状态", 80);
  list->AddColumn("已绑定商品", 75);
  list->AddMenuAction("查看/编辑", [this] { editSelected(); })
      ->AddMenuAction("绑定商品", [this] { bindSelected(); })
      ->AddSeparatorAction()
      ->AddMenuAction("删除", [this] { deleteSelected(); });
  Button* add = NewButton(this, "新添分类", 70, 22, 5, 5);
  add->setObjectName("add");
  connect(add, &QPushButton::clicked, this, Guarded([this] { addCategory(); }));
  Button* flush = NewButton(this, "刷新", 50, 22, 85, 5);
  flush->setObjectName("flush");
  connect(flush, &QPushButton::clicked, this, Guarded([this] { FlushCgList(); }));
}

void CgListWin::DataInit() { FlushCgList(); }

// at() throws if no "table" entry exists; UIInit always registers it.
Table* CgListWin::table() const { return static_cast<Table*>(items.at("table")); }

void CgListWin::ShowDialog() { RunModal(this); }

void CgListWin::FlushCgList() {
  std::vector<CgInfo> records = GetCategoryInstance()->GetLst();
  Table* list = table();
  list->ClearRowData();
  for (const CgInfo& info : records) {
    // The last cell, for bound listings, is left empty.
    list->AddRowData(info.Id, info.Name, CgTypeText(info.Type),
                     CgStockText(info.StoreNum, info.StoreTotalNum), CgStateText(info.Flg),
                     String());
  }
  // listData is replaced after the rows are added, so its positions match the rows' insertion
  // numbers.
  listData = std::move(records);
  // Sorting reorders only the view; listData keeps insertion order.
  list->Model()->Sort(0, Qt::DescendingOrder);
}

const CgInfo* CgListWin::firstSelected() const {
  const std::vector<int> selected = table()->SelectedIndexes();
  if (selected.empty()) return nullptr;
  // front() is an insertion number and indexes listData; at() throws when it is out of range.
  return &listData.at(selected.front());
}

void CgListWin::editSelected() {
  const CgInfo* record = firstSelected();
  if (!record) return;
  auto editor = NewCgAddWin(this);
  // The editor calls this refresh only if at least one save went through.
  editor->SetCgListWinObject([this] { FlushCgList(); });
  editor->SetCgInfo(*record);
  editor->ShowDialog();
}

void CgListWin::bindSelected() {
  const CgInfo* record = firstSelected();
  if (!record) return;
  auto binding = NewCgBindGoodsWin(this);
  binding->SetData(*record);
  binding->ShowDialog();
}

void CgListWin::deleteSelected() {
  // The confirmation comes before the selection is read, so with nothing selected the seller
  // confirms and nothing is deleted.
  if (!ConfirmIrreversible(this, "删除", "确实要【删除】所选择的项目吗？")) return;
  const std::vector<int> selected = table()->SelectedIndexes();
  if (selected.empty()) return;
  std::vector<int32_t> ids;
  // The ids are copied on the UI thread, since listData may be refilled before the queued step
  // runs.
  for (int index : selected) ids.push_back(listData.at(index).Id);
  // The deletions may wait for the database: off the UI thread, the list refilled after.
  work_.Queue([this, ids] {
    return BackgroundQueue::Step{[ids] {
                                   // The result of each Del is discarded, and the refill afterward
                                   // shows whatever remains.
                                   for (int32_t id : ids) (void)GetCategoryInstance()->Del(id);
                                 },
                                 [this] { FlushCgList(); }};
  });
}

void CgListWin::addCategory() {
  auto editor = NewCgAddWin(this);
  editor->SetCgListWinObject([this] { FlushCgList(); });
  editor->ShowDialog();
  // The editor is destroyed first, and then the list is refilled whether or not a save happened.
  editor.reset();
  FlushCgList();
}

std::unique_ptr<CgListWin> NewCgListWin(QWidget* owner) {
  return std::make_unique<CgListWin>(owner);
}

void OpenCgListWin(QWidget* owner) { NewCgListWin(owner)->ShowDialog(); }
